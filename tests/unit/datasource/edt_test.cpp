/*
 * Checks how delimited text becomes rows of named fields. NewImporter takes the whole file as a
 * string and a mapping from header cells to keys, and gives either the rows or an error with a
 * message. Most tests are tables of small files: one for the rows read, one for the messages of
 * malformed files and one for the caller's limits. The others look at the header, line numbers and
 * detected format, and at use through the Importer interface.
 */
#include "datasource/edt/edt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeltra::datasource::edt {
namespace {

// Header cell first, then the key its column gets. A header cell not listed here keeps its own
// text as the key.
const FieldMapping kTeachers = {{"NOME", "name"}, {"COGNOME", "surname"}};

using Fields = RowList::Fields;

// Every row as a map of the keys the header gives to the row's texts.
std::vector<Fields> fieldsOf(const EDT& rows) {
  std::vector<Fields> all;
  for (const Row row : rows.Records()) {
    Fields fields;
    // Find is dereferenced unchecked: the keys come from the header, and a row with another number
    // of fields is refused on import. Where two columns share a key, the same value is stored
    // twice.
    for (const std::string& key : rows.Keys()) fields[key] = std::string(*row.Find(key));
    all.push_back(std::move(fields));
  }
  return all;
}

TEST(EDTTest, Rows) {
  struct Case {
    std::string name, in;
    FieldMapping fields;
    std::vector<Fields> want;
  };
  // Some results need a second look. With NOME,name,COGNOME,NOME three columns get the key name,
  // and d from the last one wins. A leading apostrophe is dropped before = or - but kept in 'x and
  // ''@. A carriage return inside quotes becomes a line feed. In the last case the bytes are not
  // valid UTF-8, so F2, 80 and 8A are read as Windows-1252, and 81, which has no character there,
  // becomes U+0081.
  const Case cases[] = {
      {"teachers",
       "NOME,COGNOME\nMario,Rossi\nAnna,Bianchi\n",
       kTeachers,
       {{{"name", "Mario"}, {"surname", "Rossi"}}, {{"name", "Anna"}, {"surname", "Bianchi"}}}},
      {"CRLF and empty lines",
       "NOME\r\n\r\nIA\r\n\n\r\nIIB\r\n",
       kTeachers,
       {{{"name", "IA"}}, {{"name", "IIB"}}}},
      {"unmapped header kept",
       "NOME,CLASSE\nMario,3A",
       kTeachers,
       {{{"name", "Mario"}, {"CLASSE", "3A"}}}},
      {"matching is exact",
       "nome,NOME ,Nome\na,b,c",
       kTeachers,
       {{{"nome", "a"}, {"NOME ", "b"}, {"Nome", "c"}}}},
      {"byte-order mark dropped",
       "\xEF\xBB\xBFNOME,COGNOME\nMario,Rossi",
       kTeachers,
       {{{"name", "Mario"}, {"surname", "Rossi"}}}},
      {"a byte-order mark later is text",
       "NOME\n\xEF\xBB\xBFMario",
       kTeachers,
       {{{"name", "\xEF\xBB\xBFMario"}}}},
      {"lone carriage returns end lines",
       "NOME,COGNOME\rMario,Rossi\r\r\"Anna\rMaria\",Bianchi\r",
       kTeachers,
       {{{"name", "Mario"}, {"surname", "Rossi"}},
        {{"name", "Anna\nMaria"}, {"surname", "Bianchi"}}}},
      {"semicolons when the header has no comma",
       "NOME;COGNOME;\"A,B\"\nMario;Rossi, jr;x\n",
       kTeachers,
       {{{"name", "Mario"}, {"surname", "Rossi, jr"}, {"A,B", "x"}}}},
      {"commas when the header has both",
       "NOME,COGNOME;X\nMario,Rossi;Y\n",
       kTeachers,
       {{{"name", "Mario"}, {"COGNOME;X", "Rossi;Y"}}}},
      {"semicolons after empty lines",
       "\n\r\nNOME;COGNOME\nMario;Rossi\n",
       kTeachers,
       {{{"name", "Mario"}, {"surname", "Rossi"}}}},
      {"empty mapped name falls back to the header",
       "NOME,X\na,b",
       {{"NOME", ""}, {"X", "x"}},
       {{{"NOME", "a"}, {"x", "b"}}}},
      {"rightmost duplicate wins",
       "NOME,name,COGNOME,NOME\na,b,c,d",
       kTeachers,
       {{{"name", "d"}, {"surname", "c"}}}},
      {"quoted comma, line break and quotes",
       "NOME,COGNOME\n\"Rossi, Mario\",\"two\nlines \"\"x\"\"\"\n",
       kTeachers,
       {{{"name", "Rossi, Mario"}, {"surname", "two\nlines \"x\""}}}},
      {"spaces kept, empty cells",
       "NOME,COGNOME\n Mario,\n",
       kTeachers,
       {{{"name", " Mario"}, {"surname", ""}}}},
      {"cells guarded against spreadsheets read back",
       "NOME,COGNOME\n'=1+1,'-Rossi\n'x,''@\n",
       kTeachers,
       {{{"name", "=1+1"}, {"surname", "-Rossi"}}, {{"name", "'x"}, {"surname", "''@"}}}},
      {"not UTF-8: Windows-1252",
       "NOME\nNicol\xF2 \x80 \x8A \x81",
       kTeachers,
       {{{"name", "Nicol\u00F2 \u20AC \u0160 \u0081"}}}},
  };
  for (const auto& c : cases) {
    auto got = NewImporter(c.in, c.fields);
    // Must be ASSERT: the lines below dereference the result, which holds no rows after an error.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(fieldsOf(*got), c.want) << c.name;
    EXPECT_EQ(fieldsOf(*got), c.want) << c.name;  // the same rows each time
  }
}

TEST(EDTTest, Errors) {
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"empty", "", "no header: the file holds no record"},
      {"only empty lines", "\n\r\n\n\r", "no header: the file holds no record"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "no header: the file holds no record"},
      {"header only", "NOME,COGNOME\r\n", "no rows: the file holds its header row only"},
      {"header only, with empty lines", "NOME\n\n\r\n",
       "no rows: the file holds its header row only"},
      {"field more", "NOME,COGNOME\nMario,Rossi\nAnna,Bianchi,X\n",
       "line 3, column 0: wrong number of fields in line"},
      {"field fewer", "NOME,COGNOME\n\nMario\n",
       "line 3, column 0: wrong number of fields in line"},
      {"record across lines", "NOME,COGNOME\n\"Ma\nrio\"\n",
       "line 2, column 0: wrong number of fields in line"},
      {"bare quote", "NOME,COGNOME\nMa\"rio,Rossi",
       "line 2, column 3: bare \" in non-quoted-field"},
      {"space before quote", "NOME,COGNOME\n \"Mario\",Rossi",
       "line 2, column 2: bare \" in non-quoted-field"},
      {"after closing quote", "NOME,COGNOME\n\"Mario\"x,Rossi",
       "line 2, column 8: extraneous \" in field"},
      {"open quote at end", "NOME,COGNOME\nMario,\"Rossi\n",
       "line 3, column 1: extraneous \" in field"},
  };
  for (const auto& c : cases) {
    auto got = NewImporter(c.in, kTeachers);
    ASSERT_TRUE(got.has_error()) << c.name;
    EXPECT_EQ(got.error().message, c.want) << c.name;
  }
}

TEST(EDTTest, HeaderLinesAndFormat) {
  auto got = NewImporter("\nNOME;X;NOME\n\na;\"b\nc\";d\ne;f;g\n", kTeachers);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->Header(), (std::vector<std::string>{"NOME", "X", "NOME"}));
  EXPECT_EQ(got->Keys(), (std::vector<std::string>{"name", "X", "name"}));
  EXPECT_EQ(got->Line(0), 4);
  EXPECT_EQ(got->Line(1), 6);
  EXPECT_EQ(got->Format().separator, ';');
  EXPECT_EQ(got->Format().encoding, FileFormat::kUTF8);
  // F2 opens a four-byte sequence in UTF-8 and nothing follows it, so the text is read as
  // Windows-1252. With neither comma nor semicolon in the header, the separator is the comma.
  auto latin = NewImporter("NOME\nN\xF2", kTeachers);
  ASSERT_TRUE(latin.has_value());
  EXPECT_EQ(latin->Format().encoding, FileFormat::kWindows1252);
  EXPECT_EQ(latin->Format().separator, ',');
}

// A file beyond the caller's limits fails: by its size before it is read, by its
// rows or cells as soon as it is read past them (the open quote after them unread).
TEST(EDTTest, Limits) {
  // 7 + 4 + 4 = 15 bytes. The header's cells count towards the cell limit, 3 x 2 = 6, but the
  // header is not one of the 2 rows.
  const std::string file = "NOME,X\na,1\nb,2\n";
  struct Case {
    std::string name;
    Limits limits;
    std::string in, error;  // no error: read
  };
  const Case cases[] = {
      {"within every limit", {file.size(), 2, 6}, file, ""},
      {"one byte too many",
       {file.size() - 1, 2, 6},
       file,
       "the file has 15 bytes, more than the 14 an import reads"},
      {"one row too many",
       {100, 2, 100},
       file + "c,3\n\"open",
       "the file has more than 2 rows, the most an import reads"},
      {"one cell too many",
       {100, 100, 5},
       file + "\"open",
       "the file has more than 5 cells, the most an import reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = NewImporter(c.in, kTeachers, c.limits);
    if (c.error.empty()) {
      // The text after << is evaluated only when the expectation fails, so error() is not called
      // on a result that holds rows.
      EXPECT_TRUE(got.has_value()) << got.error().message;
      continue;
    }
    ASSERT_TRUE(got.has_error());
    EXPECT_EQ(got.error().code, ErrorCode::kTooLarge);
    EXPECT_EQ(got.error().message, c.error);
  }
}

TEST(EDTTest, UsableAsImporter) {
  auto got = NewImporter("NOME\nIA\n", kTeachers);
  ASSERT_TRUE(got.has_value());
  const Importer& importer = *got;
  ASSERT_EQ(importer.Records().size(), 1u);
  EXPECT_EQ(importer.Records()[0].Find("name"), "IA");
  // The mapping names surname, but the file has no COGNOME column, so the key is absent rather
  // than empty.
  EXPECT_EQ(importer.Records()[0].Find("surname"), std::nullopt);
}

}  // namespace
}  // namespace zeltra::datasource::edt
