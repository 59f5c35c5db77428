#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/csv/csv.hpp"
#include "platform/csv/writer.hpp"

namespace zeltra::csv {
namespace {

// A field of a record to write: a text, or a number when `text` is empty and
// `isNumber` is set.
struct Field {
  std::string text;
  bool isNumber = false;
  std::int64_t number = 0;
};
Field num(std::int64_t n) {
  return {"", true, n};
}

std::string write(const std::vector<std::vector<Field>>& records) {
  std::string out;
  Writer w(out);
  for (const auto& record : records) {
    for (const auto& f : record) f.isNumber ? w.Number(f.number) : w.Text(f.text);
    w.EndRecord();
  }
  return out;
}

TEST(CSVWriterTest, Writes) {
  struct Case {
    std::string name;
    std::vector<std::vector<Field>> records;
    std::string want;
  };
  const Case cases[] = {
      {"plain", {{{"a"}, {"b"}}, {{"c"}, {"d"}}}, "a,b\r\nc,d\r\n"},
      {"comma", {{{"a,b"}, {"c"}}}, "\"a,b\",c\r\n"},
      {"quotes doubled", {{{"say \"hi\""}, {"\""}}}, "\"say \"\"hi\"\"\",\"\"\"\"\r\n"},
      {"line feed", {{{"l1\nl2"}, {"x"}}}, "\"l1\nl2\",x\r\n"},
      {"carriage return", {{{"a\rb"}}}, "\"a\rb\"\r\n"},
      {"edge spaces", {{{" a"}, {"b "}, {"c d"}}}, "\" a\",\"b \",c d\r\n"},
      {"empty fields", {{{""}, {""}}}, ",\r\n"},
      {"lone empty field", {{{""}}}, "\"\"\r\n"},
      {"UTF-8 as is", {{{"Élodie"}, {"日本"}}}, "Élodie,日本\r\n"},
      {"formula =", {{{"=1+1"}}}, "\"'=1+1\"\r\n"},
      {"formula +", {{{"+39 012"}}}, "\"'+39 012\"\r\n"},
      {"formula -", {{{"-2"}}}, "\"'-2\"\r\n"},
      {"formula @", {{{"@SUM(A1)"}}}, "\"'@SUM(A1)\"\r\n"},
      {"formula tab", {{{"\t=1"}}}, "\"'\t=1\"\r\n"},
      {"formula with quote", {{{"=\"x\",1"}}}, "\"'=\"\"x\"\",1\"\r\n"},
      {"inner = is text", {{{"a=b"}, {"1-2"}}}, "a=b,1-2\r\n"},
      {"single quote first is text", {{{"'x"}}}, "'x\r\n"},
      {"numbers as they are", {{num(18), num(-3), num(0)}}, "18,-3,0\r\n"},
      {"number extremes",
       {{num(std::numeric_limits<std::int64_t>::min())}},
       "-9223372036854775808\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.records), c.want) << c.name;
}

// With another separator, fields holding it are quoted, commas are text, and the
// reader of that dialect reads them back.
TEST(CSVWriterTest, WritesWithASemicolon) {
  std::string out;
  Writer w(out, ';');
  w.Text("a;b").Text("c,d").Number(-1).EndRecord();
  w.Text(" e").Text("").Number(0).EndRecord();
  EXPECT_EQ(out, "\"a;b\";c,d;-1\r\n\" e\";;0\r\n");
  const auto got = Read(out, {';'});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->Records(), 2u);
  EXPECT_EQ(got->At(0), (Record{"a;b", "c,d", "-1"}));
  EXPECT_EQ(got->At(1), (Record{" e", "", "0"}));
}

// What the writer writes, the reader reads back: every field as it was, a formula-like
// text with its quote before it.
TEST(CSVWriterTest, ReaderReadsBack) {
  std::mt19937 rng(17);
  const std::string alphabet = "ab ,\"\n\r=+-@'\t\xC3\xA9";
  for (int round = 0; round < 2000; ++round) {
    const std::size_t width = 1 + rng() % 4;
    std::vector<Record> want;
    std::string out;
    Writer w(out);
    for (std::size_t r = 0; r < 1 + rng() % 4; ++r) {
      Record record;
      for (std::size_t f = 0; f < width; ++f) {
        std::string text;
        for (std::size_t i = rng() % 6; i > 0; --i) {
          const char c = alphabet[rng() % alphabet.size()];
          if (c == '\xC3') {
            text += "\xC3\xA9";
          } else if (c != '\xA9') {
            text += c;
          }
        }
        w.Text(text);
        // The reader turns a CRLF inside quotes into a line feed.
        std::string read = LooksLikeFormula(text) ? "'" + text : text;
        for (auto at = read.find("\r\n"); at != std::string::npos; at = read.find("\r\n", at + 1))
          read.erase(at, 1);
        record.push_back(read);
      }
      w.EndRecord();
      want.push_back(record);
    }
    const Result got = ReadAll(out);
    ASSERT_TRUE(got.has_value()) << got.error().message << " in " << out;
    ASSERT_EQ(*got, want) << out;
  }
}

}  // namespace
}  // namespace zeltra::csv
