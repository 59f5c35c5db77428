/*
 * Checks the CSV reader against tables of exact records, line numbers, limits and fault messages,
 * then against randomly built input. ReadAll takes just the text and gives the records, while Read
 * also takes a dialect and gives a result whose records and line numbers are fetched by index.
 * Either call ends in a value or an error, so the tests establish which one they hold before
 * looking inside. For the random tests, write turns records into text that must read back the
 * same, and wellFormed checks the UTF-8 of the fields that come out.
 */
#include "platform/csv/csv.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/unicode/utf8.hpp"

namespace zeltra::csv {
namespace {

using Records = std::vector<Record>;

// U+FFFD in UTF-8. The reader puts one in place of each ill-formed byte, not one for each broken
// sequence, so the three bytes of an encoded surrogate become three of these.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(CSVTest, Reads) {
  struct Case {
    std::string name, in;
    Records want;
  };
  // Empty lines yield no record, but a line holding one space yields a field. A CR counts as part
  // of a line end just when a line feed follows: "a\r\r\n" keeps its first CR as text and loses
  // the second. Inside quotes a CRLF shrinks to a line feed.
  const Case cases[] = {
      {"empty", "", {}},
      {"only empty lines", "\n\n\r\n\n", {}},
      {"one record without line feed", "a,b,c", {{"a", "b", "c"}}},
      {"line feeds", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CRLF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"lone CR is text", "a\rb,c\r", {{"a\rb", "c\r"}}},
      {"CR before CRLF", "a\r\r\n", {{"a\r"}}},
      {"empty lines skipped", "\na\n\n\r\nb\n\n", {{"a"}, {"b"}}},
      {"blank line is a field", "a\n \n", {{"a"}, {" "}}},
      {"spaces kept", " a , b ", {{" a ", " b "}}},
      {"empty fields", ",,\n,,", {{"", "", ""}, {"", "", ""}}},
      {"trailing comma", "a,\n", {{"a", ""}}},
      {"quoted comma", "\"a,b\",c", {{"a,b", "c"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"", {{"say \"hi\"", "\""}}},
      {"empty quoted", "\"\",\"\"\n", {{"", ""}}},
      {"quoted line break", "\"l1\nl2\",x\ny,z", {{"l1\nl2", "x"}, {"y", "z"}}},
      {"quoted empty lines", "\"x\n\n\ny\"", {{"x\n\n\ny"}}},
      {"quoted CRLF becomes LF", "\"l1\r\nl2\"\r\n", {{"l1\nl2"}}},
      {"quoted lone CR", "\"a\rb\"", {{"a\rb"}}},
      {"quoted then CRLF", "\"a\"\r\n\"b\"", {{"a"}, {"b"}}},
      {"byte-order mark kept", "\xEF\xBB\xBFNOME,X", {{"\xEF\xBB\xBFNOME", "X"}}},
      {"UTF-8 kept", "Élodie,Ωμέγα,日本,€,𐐀", {{"Élodie", "Ωμέγα", "日本", "€", "𐐀"}}},
      {"single-byte code page", "caf\xE9,N\xDA", {{"caf" + kFFFD, "N" + kFFFD}}},
      {"each ill-formed byte", "\xE2\x82,\xC0\xAF", {{kFFFD + kFFFD, kFFFD + kFFFD}}},
      {"surrogate", "\xED\xA0\x80", {{kFFFD + kFFFD + kFFFD}}},
      {"truncated at end", "a\xF0\x9F\x98", {{"a" + kFFFD + kFFFD + kFFFD}}},
      {"ill-formed in quotes", "\"\xFF,\xFE\"", {{kFFFD + "," + kFFFD}}},
      {"replacement character itself", "\xEF\xBF\xBD", {{kFFFD}}},
  };
  for (const auto& c : cases) {
    const Result got = ReadAll(c.in);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(CSVTest, ReadsADialectWithTheRecordsLines) {
  const Dialect semicolonsAndCR{';', true};
  struct Case {
    std::string name, in;
    Dialect dialect;
    Records want;
    // The line on which each record starts, counted from 1. Skipped empty lines and line breaks
    // inside quotes count too, so "a,b\n\nc,d" gives 1 and 3.
    std::vector<std::int64_t> lines;
  };
  const Case cases[] = {
      {"default", "a,b\n\nc,d", {}, {{"a", "b"}, {"c", "d"}}, {1, 3}},
      {"semicolons", "a;b,c\n\"x;y\";z", {';'}, {{"a", "b,c"}, {"x;y", "z"}}, {1, 2}},
      {"lone CR ends lines", "a\rb\r\rc\r\n", {',', true}, {{"a"}, {"b"}, {"c"}}, {1, 2, 4}},
      {"lone CR in quotes is a line feed", "\"a\rb\"\rc", {',', true}, {{"a\nb"}, {"c"}}, {1, 3}},
      {"CRLF still one line end", "a\r\nb", semicolonsAndCR, {{"a"}, {"b"}}, {1, 2}},
      {"after a closing quote",
       "\"a\";x\r\"b\";c",
       semicolonsAndCR,
       {{"a", "x"}, {"b", "c"}},
       {1, 2}},
  };
  for (const auto& c : cases) {
    const auto got = Read(c.in, c.dialect);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    Records records;
    std::vector<std::int64_t> lines;
    for (std::size_t r = 0; r < got->Records(); ++r) {
      records.push_back(got->At(r));
      lines.push_back(got->Line(r));
    }
    EXPECT_EQ(records, c.want) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  // Faults count lines the dialect's way.
  const auto fault = Read("a\rb\"\r", {',', true});
  ASSERT_TRUE(fault.has_error());
  EXPECT_EQ(fault.error().message, "line 2, column 2: bare \" in non-quoted-field");
  // A record beyond the most wanted stops the reading.
  Dialect two;
  two.maxRecords = 2;
  // Exactly as many records as allowed is fine, and the final line feed does not count as the
  // start of a third.
  EXPECT_TRUE(Read("a\nb\n", two).has_value());
  // The open quote at the end would be a fault of its own. Getting kTooLarge instead shows that
  // the reading stopped at the third record and did not go on to the quote.
  const auto over = Read("a\nb\nc\n\"", two);
  ASSERT_TRUE(over.has_error());
  EXPECT_EQ(over.error().code, ErrorCode::kTooLarge);
}

// Each limit stops the reading with the same code and says which it was; a fault or
// a reading within the limits names none.
TEST(CSVTest, LimitsSayWhichStoppedTheReading) {
  struct Case {
    std::string name, in;
    std::size_t maxRecords, maxFields;
    bool read;
    Limit passed;
  };
  // maxFields counts fields over the whole text, not per record: three records of two fields pass
  // a limit of 5 at the sixth field. When one field would pass both limits, as the third record of
  // "a\nb\nc\n" does with 2 and 2, the record limit is the one named.
  const Case cases[] = {
      {"within both", "a,b\nc,d\n", 2, 4, true, Limit::kNone},
      {"one record too many", "a,b\nc,d\ne,f\n", 2, 100, false, Limit::kRecords},
      {"one field too many", "a,b\nc,d\ne,f\n", 100, 5, false, Limit::kFields},
      {"fields before records", "a,b,c\nd,e,f\n", 1, 2, false, Limit::kFields},
      {"records before fields", "a\nb\nc\n", 2, 2, false, Limit::kRecords},
      {"a fault within both", "a,b\"\n", 2, 4, false, Limit::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dialect dialect;
    dialect.maxRecords = c.maxRecords;
    dialect.maxFields = c.maxFields;
    Limit passed = Limit::kText;  // overwritten whatever happens
    const auto got = Read(c.in, dialect, &passed);
    EXPECT_EQ(got.has_value(), c.read);
    EXPECT_EQ(passed, c.passed);
    if (got.has_error()) {
      // A refusal that names no limit must be a fault in the text, so the code and the limit have
      // to agree.
      EXPECT_EQ(got.error().code,
                c.passed == Limit::kNone ? ErrorCode::kInvalid : ErrorCode::kTooLarge);
    }
  }
}

TEST(CSVTest, Faults) {
  struct Case {
    std::string name, in, want;
  };
  // Columns count characters from 1. A bare quote is reported at the quote itself, text after a
  // closing quote at the first character following it, and a field left open at the place just
  // past the end: "\"abc" has four characters and gives column 5. A wrong field count belongs to
  // the whole record, so it has column 0 and the line on which the record starts, even when the
  // record spans several.
  const Case cases[] = {
      {"bare quote", "a,b\"c", "line 1, column 4: bare \" in non-quoted-field"},
      {"space before quote", "a,b\nc, \"d\"", "line 2, column 4: bare \" in non-quoted-field"},
      {"quote ends field", "ab\"\nc", "line 1, column 3: bare \" in non-quoted-field"},
      {"characters counted, not bytes", "é,日本\"",
       "line 1, column 5: bare \" in non-quoted-field"},
      {"ill-formed bytes count one each", "\xFF\xFE\"",
       "line 1, column 3: bare \" in non-quoted-field"},
      {"text after closing quote", "\"a\"b,c", "line 1, column 4: extraneous \" in field"},
      {"space after closing quote", "x,\"a\" ,b", "line 1, column 6: extraneous \" in field"},
      {"lone CR after closing quote", "\"a\"\rb", "line 1, column 4: extraneous \" in field"},
      {"fault on a continued line", "x,y\n\"ab\ncd\"e,f",
       "line 3, column 4: extraneous \" in field"},
      {"open at end", "\"abc", "line 1, column 5: extraneous \" in field"},
      {"open at end after line feed", "a\n\"abc\n", "line 3, column 1: extraneous \" in field"},
      {"open with doubled quote", "\"a\"\"", "line 1, column 5: extraneous \" in field"},
      {"too few fields", "a,b\nc\n", "line 2, column 0: wrong number of fields in line"},
      {"too many fields", "a,b\nc,d\ne,f,g", "line 3, column 0: wrong number of fields in line"},
      {"count after empty lines", "a,b\n\n\nc,d,e",
       "line 4, column 0: wrong number of fields in line"},
      {"record's first line", "h1,h2\n\"l1\nl2\nl3\",v\nonly",
       "line 5, column 0: wrong number of fields in line"},
      {"multi-line record itself", "a\n\"x\ny\",z",
       "line 2, column 0: wrong number of fields in line"},
      {"first fault wins", "a,b\nc\nd\"", "line 2, column 0: wrong number of fields in line"},
  };
  for (const auto& c : cases) {
    const Result got = ReadAll(c.in);
    ASSERT_TRUE(got.has_error()) << c.name;
    EXPECT_EQ(got.error().message, c.want) << c.name;
  }
}

TEST(CSVTest, ValueThrowsTheMessage) {
  try {
    (void)ReadAll("\"").value();
    // Reached just when value() returns normally; without it a missing exception would let the
    // test pass.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "line 1, column 2: extraneous \" in field");
  }
}

bool wellFormed(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t size = unicode::DecodeUTF8(std::string_view(s).substr(i)).size;
    // A size of 0 is taken as ill-formed. Returning here also keeps the loop from standing still,
    // as i would not advance. The decoder is not handed an empty rest, because the loop ends at
    // the last byte.
    if (size == 0) return false;
    i += size;
  }
  return true;
}

// Writes records the way a careful exporter would: quoting what needs it.
std::string write(const Records& records) {
  std::string out;
  for (const auto& record : records) {
    for (std::size_t f = 0; f < record.size(); ++f) {
      const std::string& field = record[f];
      if (f > 0) out += ',';
      // Written bare, such a record would be a blank line, which the reader skips, and the round
      // trip would come back one record short.
      const bool lone = record.size() == 1 && field.empty();  // would be an empty line
      // A CR needs no quotes here, since the default dialect reads a lone one as text.
      if (!lone && field.find_first_of(",\"\n") == std::string::npos) {
        out += field;
        continue;
      }
      out += '"';
      for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
      out += '"';
    }
    out += '\n';
  }
  return out;
}

// Records with commas, quotes, line feeds, spaces and UTF-8 survive a round trip.
TEST(CSVTest, RoundTrip) {
  std::mt19937 rng(20240601);
  // The one piece with a CR has a letter after it, so no CR can meet a line feed. A CRLF inside
  // quotes would come back as a line feed alone and break the comparison.
  const std::vector<std::string> pieces = {"a", "Z", " ", ",", "\"", "\n", "é", "€", "𐐀", "x\ry"};
  for (int round = 0; round < 2000; ++round) {
    const std::size_t fields = 1 + rng() % 5;
    // All records of a round share one width of 1 to 5 fields, because the reader refuses a record
    // whose field count differs from the first.
    Records records(1 + rng() % 6, Record(fields));
    for (auto& record : records)
      for (auto& field : record)
        for (std::size_t k = rng() % 6; k > 0; --k) field += pieces[rng() % pieces.size()];
    const std::string text = write(records);
    const Result got = ReadAll(text);
    ASSERT_TRUE(got.has_value()) << got.error().message << "\n" << text;
    ASSERT_EQ(*got, records) << text;
  }
}

// Any bytes either parse or give one of the three faults; never a read outside
// the text (each input sits in a buffer of exactly its size, under the sanitizer).
TEST(CSVTest, ArbitraryBytes) {
  // Quotes and line feeds appear twice to be drawn more often. Multi-byte characters are drawn
  // byte by byte, so broken sequences come up as well as whole ones.
  const std::string alphabet = "\"\",,\n\n\r a\xC3\xA9\xE2\x82\xAC\xF0\x90\x90\x80\xFF\xED\xA0";
  std::mt19937 rng(7);
  // Ends the loop after about three seconds on slow builds, so the number of rounds may vary while
  // the inputs, from a fixed seed, come in the same order.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; round < 200000 && std::chrono::steady_clock::now() < deadline; ++round) {
    const std::size_t size = rng() % 48;
    auto buffer = std::make_unique<char[]>(size);
    for (std::size_t i = 0; i < size; ++i)
      buffer[i] = round % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    const std::string_view text(buffer.get(), size);
    const Result got = ReadAll(text);
    if (got.has_error()) {
      // "line %d, column %d: %s"
      const std::string message = got.error().message;
      long long line = 0, column = 0;
      int textAt = 0;
      // %n stores how many characters were read so far and is not counted in the result, hence 2
      // and not 3. The space before it skips the blank, so textAt is where the fault's text
      // begins.
      ASSERT_EQ(std::sscanf(message.c_str(), "line %lld, column %lld: %n", &line, &column, &textAt),
                2)
          << message;
      const std::string_view faultText = std::string_view(message).substr(textAt);
      ASSERT_GE(line, 1);
      ASSERT_TRUE(faultText == kErrFieldCount || faultText == kErrBareQuote ||
                  faultText == kErrQuote);
      // Holds in both directions: a wrong field count has column 0, and the two quote faults have
      // a real column.
      ASSERT_EQ(column == 0, faultText == kErrFieldCount);
      continue;
    }
    for (const auto& record : *got) {
      // front() is reached just when there is a first record, as the loop does not run over an
      // empty result.
      ASSERT_EQ(record.size(), got->front().size());
      for (const auto& field : record) ASSERT_TRUE(wellFormed(field));
    }
  }
}

}  // namespace
}  // namespace zeltra::csv
