#include "datasource/edt/edt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeltra::datasource::edt {
namespace {

const FieldMapping kTeachers = {{"NOME", "name"}, {"COGNOME", "surname"}};

TEST(EDTTest, Rows) {
  struct Case {
    std::string name, in;
    FieldMapping fields;
    std::vector<Row> want;
  };
  const Case cases[] = {
      {"teachers",
       "NOME,COGNOME\nMario,Rossi\nAnna,Bianchi\n",
       kTeachers,
       {{{"name", "Mario"}, {"surname", "Rossi"}}, {{"name", "Anna"}, {"surname", "Bianchi"}}}},
      {"header only", "NOME,COGNOME\r\n", kTeachers, {}},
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
      {"byte-order mark stays in the first cell",
       "\xEF\xBB\xBFNOME,COGNOME\nMario,Rossi",
       kTeachers,
       {{{"\xEF\xBB\xBFNOME", "Mario"}, {"surname", "Rossi"}}}},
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
      {"single-byte code page", "NOME\nNicol\xF2", kTeachers, {{{"name", "Nicol\xEF\xBF\xBD"}}}},
  };
  for (const auto& c : cases) {
    auto got = NewImporter(c.in, c.fields);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->Records(), c.want) << c.name;
    EXPECT_EQ(&got->Records(), &got->Records()) << c.name;  // the same rows each time
  }
}

TEST(EDTTest, Errors) {
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"empty", "", "no header: the file holds no record"},
      {"only empty lines", "\n\r\n\n", "no header: the file holds no record"},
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

TEST(EDTTest, UsableAsImporter) {
  auto got = NewImporter("NOME\nIA\n", kTeachers);
  ASSERT_TRUE(got.has_value());
  const Importer& importer = *got;
  ASSERT_EQ(importer.Records().size(), 1u);
  EXPECT_EQ(importer.Records()[0].at("name"), "IA");
}

}  // namespace
}  // namespace zeltra::datasource::edt
