// The bulk imports and their previews on the real server, over HTTP, against the
// test database: what each answers, what it leaves in the tables, and that a
// preview shows what the import then does while writing nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "http/app/app_client.hpp"
#include "http/app/uploads.hpp"
#include "support/test_database.hpp"

namespace zeltra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kDatabase = ServerProcess::Database();
std::vector<std::string> matches(const std::string& page, const std::string& pattern) {
  std::vector<std::string> found;
  std::regex re(pattern);
  for (std::sregex_iterator i(page.begin(), page.end(), re), end; i != end; ++i) {
    found.push_back((*i)[1]);
  }
  return found;
}

class AppImports : public ::testing::Test {
 protected:
  void SetUp() override {
    // A logout of an earlier test would void the tests' login token when both fall in
    // one second, so the logouts go too.
    for (const char* table : {"teachers", "classes", "subjects", "activities", "teacher_classes",
                              "teacher_subjects", "session_revocations"}) {
      Exec(kDatabase, std::string("DELETE FROM ") + table);
    }
  }

  static std::optional<Answer> post(const std::string& target, std::string body,
                                    const std::string& type = kUploadType) {
    std::string headers = CookieHeader(LoginCookie()) + "Content-Type: " + type + "\r\n";
    return Exchange(Request("POST", target, headers, std::move(body)));
  }

  static std::vector<std::string> column(const std::string& sql) {
    return QueryColumn(kDatabase, sql);
  }
  static std::vector<std::string> names(const std::string& list) {
    return column("SELECT name FROM " + list + " WHERE deleted_at IS NULL ORDER BY id");
  }

  ServerProcess server_;
};

struct Case {
  std::string what;
  std::string list;  // teachers, classes or subjects
  std::string file;
  std::optional<std::string> error;  // the preview's message, or none for 303
  std::vector<std::string> stored;   // names, in id order
};

// The import's edge cases, the files spreadsheet programs save, the reader's faults
// and a row the store refuses.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"header row only",
       "teachers",
       "COGNOME,NOME\n",
       "no rows: the file holds its header row only",
       {}},
      {"extra columns ignored",
       "classes",
       "NOME,INDIRIZZO,ALUNNI\n1A,Classico,26\n2B,Scientifico,24\n",
       {},
       {"1A", "2B"}},
      {"a column headed name", "subjects", "name,CODICE\nLatino,LAT\n", {}, {"Latino"}},
      {"teachers without COGNOME",
       "teachers",
       "NOME\nAnna\nLuca\n",
       "line 2: Error in creating teacher: field surname is empty",
       {}},
      {"teachers with neither column",
       "teachers",
       "COGNOME_X,NOME_X\nRossi,Anna\n",
       "line 2: Error in creating teacher: field name is empty",
       {}},
      {"classes without NOME",
       "classes",
       "CLASSE\n1A\n",
       "line 2: Error in creating class: field name is empty",
       {}},
      {"subjects without NOME",
       "subjects",
       "CODICE\nMAT\n",
       "line 2: Error in updating subject: field name is empty",
       {}},
      {"a short row creates nothing",
       "classes",
       "NOME,ALUNNI\n1A,26\n1B\n",
       "line 3, column 0: wrong number of fields in line",
       {}},
      {"an empty file", "classes", "", "no header: the file holds no record", {}},
      {"a bare quote",
       "classes",
       "NOME\n1\"A\n",
       "line 2, column 2: bare \" in non-quoted-field",
       {}},
      {"an extraneous quote",
       "classes",
       "NOME\n\"1A\"x\n",
       "line 2, column 5: extraneous \" in field",
       {}},
      {"a row the store refuses stops the import after the rows before it",
       "teachers",
       "COGNOME,NOME\nRossi,Anna\n" + std::string(300, 'x') + ",Luca\nBianchi,Sara\n",
       "line 3: Error in creating teacher: Error 1406: Data too long for column 'surname' at row 1",
       {"Anna"}},
      {"CRLF line ends and quoted commas",
       "subjects",
       "NOME,CODICE\r\n\"Arte, Immagine\",ART\r\nStoria,STO\r\n",
       {},
       {"Arte, Immagine", "Storia"}},
      // What spreadsheet programs save.
      {"a byte-order mark",
       "teachers",
       "\xEF\xBB\xBF"
       "COGNOME,NOME\r\nRossi,Anna\r\n",
       {},
       {"Anna"}},
      {"lines ending in CR alone",
       "classes",
       "NOME,ALUNNI\r1A,26\r\"2B\rbis\",24\r",
       {},
       {"1A", "2B\nbis"}},
      {"semicolons",
       "teachers",
       "COGNOME;NOME;CLASSI\nRossi;Anna;1A, 2B\n\"Neri; jr\";Luca;\n",
       {},
       {"Anna", "Luca"}},
      {"a comma in the header keeps commas", "classes", "NOME,NOTE\n1A,a;b\n", {}, {"1A"}},
      {"Windows-1252",
       "classes",
       "NOME\n1A\nNicol\xF2 \x80 \x9C\n",
       {},
       {"1A", "Nicol\u00F2 \u20AC \u0153"}},
      {"a later row the store refuses, after two",
       "classes",
       "NOME\n1A\n2B\n" + std::string(300, 'x') + "\n",
       "line 4: Error in creating class: Error 1406: Data too long for column 'name' at row 1",
       {"1A", "2B"}},
  };
  return all;
}

// The import's own message for the preview's `error`: what was imported before it.
std::string importMessage(const std::string& error, std::size_t created) {
  if (created == 0) return error + "; nothing was imported";
  if (created == 1) return error + "; the 1 row before it was imported";
  return error + "; the " + std::to_string(created) + " rows before it were imported";
}

std::string fieldOf(const std::string& list) {
  return list + "_import";
}

TEST_F(AppImports, ImportAnswersTheFirstFailingRowAndKeepsTheRowsBefore) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    SetUp();
    auto answer = post("/" + c.list + "/import", multipart(fieldOf(c.list), c.file));
    ASSERT_TRUE(answer);
    if (c.error) {
      EXPECT_EQ(answer->status, 500u);
      EXPECT_EQ(answer->body.substr(0, answer->body.find('\n')),
                "PANIC: " + importMessage(*c.error, c.stored.size()));
    } else {
      EXPECT_EQ(answer->status, 303u) << answer->body;
      EXPECT_EQ(answer->Get("location"), "/" + c.list);
    }
    EXPECT_EQ(names(c.list), c.stored);
  }
}

// The preview shows the import's records and error, and every table stays as it was;
// only a file that imports is offered for import.
TEST_F(AppImports, PreviewShowsWhatTheImportDoesAndWritesNothing) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    SetUp();
    Exec(kDatabase,
         "INSERT INTO classes (name, created_at, updated_at) VALUES ('kept', NOW(), NOW())");
    auto preview = post("/" + c.list + "/import/preview", multipart(fieldOf(c.list), c.file));
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->status, 200u) << preview->body.substr(0, 200);
    const std::string& page = preview->body;
    std::vector<std::string> kept =
        c.list == "classes" ? std::vector<std::string>{"kept"} : std::vector<std::string>{};
    EXPECT_EQ(names(c.list), kept);
    EXPECT_THAT(names("classes"), ElementsAre("kept"));

    auto imported = post("/" + c.list + "/import", multipart(fieldOf(c.list), c.file));
    ASSERT_TRUE(imported);
    if (c.error) {
      EXPECT_THAT(page, HasSubstr("<p data-preview-error>" + escaped(*c.error) + "</p>"));
      EXPECT_THAT(page, ::testing::Not(HasSubstr("data-import-again")));
    } else {
      EXPECT_EQ(imported->status, 303u);
      EXPECT_THAT(page, ::testing::Not(HasSubstr("data-preview-error")));
      EXPECT_THAT(page, HasSubstr("data-import-again"));
    }
    // The rows the preview lists are those the import then made.
    std::vector<std::string> stored = names(c.list);
    if (c.list == "classes") stored.erase(stored.begin());
    const std::string cell = c.list == "teachers"
                                 ? "<td>[^<]*</td>\\s*<td>([^<]*)</td>\\s*<td><code>"
                                 : "<tr[^>]*>\\s*<td class=\"num\">\\d+</td>\\s*<td>([^<]*)</td>";
    EXPECT_EQ(matches(page, cell), stored);
  }
}

// The preview marks the rows that would make a record twice (a stored one, or an
// earlier row), names the columns it reads and those it does not, and says how it
// read a file that a spreadsheet program saved.
TEST_F(AppImports, PreviewMarksRepeatsAndSaysHowItReadTheFile) {
  auto created =
      post("/teachers/import", multipart("teachers_import", "COGNOME,NOME\nRossi,Maria\n"));
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 303u);
  const std::string file =
      "COGNOME;NOME;CLASSI;NOME\nRossi;X;1A;Maria\nBianchi;Y;2B;Anna\n BIANCHI ;Z;3C;anna\n"
      "Esposito;W;4D;Nicol\xF2\n";
  auto preview = post("/teachers/import/preview", multipart("teachers_import", file));
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->status, 200u) << preview->body.substr(0, 200);
  const std::string& page = preview->body;
  EXPECT_THAT(page, HasSubstr("4 teachers would be created"));
  EXPECT_THAT(page, HasSubstr("<strong>2 rows repeat</strong> a stored teacher"));
  // Line, then what the row repeats, for each row.
  std::vector<std::string> rows;
  std::regex row(
      "<td class=\"num\">(\\d+)</td>[\\s\\S]*?<td>(?:<span class=\"badge badge-under\">"
      "([^<]*)</span>)?</td>\\s*</tr>");
  for (std::sregex_iterator i(page.begin(), page.end(), row), end; i != end; ++i)
    rows.push_back((*i)[1].str() + " " + (*i)[2].str());
  EXPECT_EQ(rows, (std::vector<std::string>{"2 already stored", "3 ", "4 same as line 3", "5 "}));
  // The rightmost NOME is the one read.
  EXPECT_THAT(page, HasSubstr("<dt>Columns read</dt>\n    <dd><code>COGNOME</code>, "
                              "<code>NOME</code></dd>"));
  EXPECT_THAT(page, HasSubstr("<dt>Columns not read</dt>\n    <dd><code>NOME</code>, "
                              "<code>CLASSI</code></dd>"));
  EXPECT_THAT(page, HasSubstr("read as Windows-1252"));
  EXPECT_THAT(page, HasSubstr("<dt>Separator</dt>"));
  EXPECT_THAT(page, HasSubstr("Nicol\u00F2"));
  EXPECT_EQ(names("teachers"), std::vector<std::string>{"Maria"});

  // A plain UTF-8 file with commas says nothing of either.
  auto plain = post("/classes/import/preview", multipart("classes_import", "NOME\n1A\n"));
  ASSERT_TRUE(plain);
  EXPECT_THAT(plain->body, ::testing::Not(HasSubstr("Windows-1252")));
  EXPECT_THAT(plain->body, ::testing::Not(HasSubstr("<dt>Separator</dt>")));
  EXPECT_THAT(plain->body, ::testing::Not(HasSubstr("Columns not read")));
  EXPECT_THAT(plain->body, ::testing::Not(HasSubstr("repeat")));
}

TEST_F(AppImports, SamplesImportCompletelyWithGeneratedCredentials) {
  struct Sample {
    std::string list;
    std::size_t count;
  };
  for (const Sample& s : {Sample{"teachers", 40}, Sample{"classes", 30}, Sample{"subjects", 15}}) {
    SCOPED_TRACE(s.list);
    std::string file = example(s.list + ".csv");
    ASSERT_FALSE(file.empty());
    // The list's download link serves the same file.
    auto download = Exchange(Request("GET", "/examples/" + s.list + ".csv"));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200u);
    EXPECT_EQ(download->body, file);

    auto answer = post("/" + s.list + "/import", multipart(fieldOf(s.list), file, s.list + ".csv"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 303u) << answer->body;
    EXPECT_EQ(names(s.list).size(), s.count);
  }
  EXPECT_EQ(names("classes").front(), "1A");
  auto users = column("SELECT username FROM teachers ORDER BY id");
  ASSERT_EQ(users.size(), 40u);
  EXPECT_EQ(users.front(), "maria.rossi");
  for (const char* user :
       {"jeanluc.esposito", "giuseppe.deluca", "mariarosa.damico", "beatrice.desantis",
        "paolo.lobianco", "nicolò.giordano", "lucía.espositoneri"}) {
    EXPECT_THAT(users, ::testing::Contains(user));
  }
  EXPECT_THAT(column("SELECT COUNT(*) FROM teachers WHERE email <> CONCAT(username, '@" +
                     std::string(config::Domain) + "')"),
              ElementsAre("0"));
  EXPECT_THAT(column("SELECT COUNT(*) FROM teachers WHERE LENGTH(password) <> 32"),
              ElementsAre("0"));
  // No surname is cut short by the CRLF line ends.
  EXPECT_THAT(column("SELECT COUNT(*) FROM teachers WHERE name LIKE '%\r%'"), ElementsAre("0"));

  // A second import creates every teacher again.
  auto again = post("/teachers/import", multipart("teachers_import", example("teachers.csv")));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 303u);
  EXPECT_EQ(names("teachers").size(), 80u);
}

// A long file's preview lists its first thousand records and counts the rest, their
// repeats and their failure included.
TEST_F(AppImports, ALongPreviewListsTheFirstRowsAndCountsTheRest) {
  std::string file = "NOME\n";
  for (int i = 1; i <= 1004; ++i) file += "C" + std::to_string(i) + "\n";
  file += "c3\n";  // line 1006 repeats line 4, after the rows listed
  auto preview = post("/classes/import/preview", multipart("classes_import", file));
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->status, 200u);
  EXPECT_THAT(preview->body, HasSubstr("1005 classes would be created"));
  EXPECT_THAT(preview->body,
              HasSubstr("The first 1000 are listed; 5 more would be created after them."));
  EXPECT_THAT(preview->body, HasSubstr("<strong>1 row repeats</strong>"));
  EXPECT_EQ(matches(preview->body, "<tr[^>]*>\\s*<td class=\"num\">(\\d+)</td>").size(), 1000u);

  auto failing = post("/classes/import/preview",
                      multipart("classes_import", file + std::string(300, 'x') + "\n"));
  ASSERT_TRUE(failing);
  EXPECT_THAT(failing->body, HasSubstr("The import would stop at line 1007"));
  EXPECT_THAT(failing->body, HasSubstr("The 1005 rows before it would be created"));
  EXPECT_TRUE(names("classes").empty());
}

// A multipart upload of `content` with the box "Skip rows already stored" ticked.
std::string withSkip(const std::string& field, const std::string& content) {
  return "--" + kUploadBoundary +
         "\r\nContent-Disposition: form-data; name=\"skip_stored\"\r\n\r\n1\r\n" +
         multipart(field, content);
}

// With the box ticked, rows whose record is stored already, or made by an earlier row,
// are passed over. Unticked, the import creates every row, as before.
TEST_F(AppImports, SkippingStoredRowsCreatesNothingTwice) {
  const std::string teachers = example("teachers.csv");  // its last ten rows repeat its first
  auto first = post("/teachers/import", withSkip("teachers_import", teachers));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303u) << first->body.substr(0, 200);
  EXPECT_EQ(first->Get("location"), "/teachers");
  EXPECT_EQ(names("teachers").size(), 30u);
  auto again = post("/teachers/import", withSkip("teachers_import", teachers));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Get("location"), "/teachers");
  EXPECT_EQ(names("teachers").size(), 30u);

  // Names compare as the list's search compares them.
  ASSERT_EQ(post("/classes/import", withSkip("classes_import", "NOME\n1A\n2B\n"))->status, 303u);
  auto classes = post("/classes/import", withSkip("classes_import", "NOME\n 2b \n3C\n3c\n"));
  ASSERT_TRUE(classes);
  EXPECT_EQ(classes->Get("location"), "/classes");
  EXPECT_EQ(names("classes"), (std::vector<std::string>{"1A", "2B", "3C"}));

  // A failing row counts the file's lines, skipped ones included.
  auto failing =
      post("/subjects/import",
           withSkip("subjects_import", "NOME\nArte\nArte\n" + std::string(300, 'x') + "\n"));
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->body.substr(0, failing->body.find('\n')),
            "PANIC: line 4: Error in creating subject: Error 1406: Data too long for column 'name' "
            "at row 1; the 1 row before it was imported");

  // The preview says which rows it would skip, and its button imports the rest the same way.
  auto preview = post("/teachers/import/preview",
                      withSkip("teachers_import", "COGNOME,NOME\nRossi,Maria\nNuovo,Nome\n"));
  ASSERT_TRUE(preview);
  EXPECT_THAT(preview->body, HasSubstr("1 row is stored already and would be skipped: line 2."));
  EXPECT_THAT(preview->body, HasSubstr("1 teacher would be created"));
  EXPECT_THAT(preview->body, HasSubstr("data-skip-stored"));
  EXPECT_THAT(preview->body, HasSubstr("Import 1 new row"));
  EXPECT_THAT(matches(preview->body, "<td class=\"num\">(\\d+)</td>"), ElementsAre("3"));
  EXPECT_EQ(names("teachers").size(), 30u);

  // Unticked: every row, as a plain import always did.
  auto plain = post("/teachers/import", multipart("teachers_import", teachers));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Get("location"), "/teachers");
  EXPECT_EQ(names("teachers").size(), 70u);
}

TEST_F(AppImports, UploadsThatAreNoFileFailWithoutWriting) {
  struct Bad {
    std::string what;
    std::string target;
    std::string body;
    std::string type;
    std::string message;
  };
  const std::string teachers = "COGNOME,NOME\nRossi,Anna\n";
  const std::string multi = kUploadType;
  const Bad bads[] = {
      {"a form that is not multipart", "/teachers/import", "teachers_import=x",
       "application/x-www-form-urlencoded", "no file uploaded in the field teachers_import"},
      {"the file under another field", "/teachers/import", multipart("classes_import", teachers),
       multi, "no file uploaded in the field teachers_import"},
      {"a broken multipart body", "/classes/import", "--" + kUploadBoundary + "\r\nno end", multi,
       "no file uploaded in the field classes_import"},
      {"the preview without the file", "/subjects/import/preview", multipart("x", teachers), multi,
       "no file uploaded in the field subjects_import"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.what);
    auto answer = post(b.target, b.body, b.type);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500u);
    EXPECT_EQ(answer->body.substr(0, answer->body.find('\n')), "PANIC: " + b.message);
  }
  EXPECT_TRUE(names("teachers").empty());

  // Without a login neither the import nor its preview runs.
  for (const char* target : {"/teachers/import", "/teachers/import/preview"}) {
    auto answer = Exchange(Request("POST", target, "Content-Type: " + multi + "\r\n",
                                   multipart("teachers_import", teachers)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 307u);
  }
  EXPECT_TRUE(names("teachers").empty());
}

// A large file that fails in its last line is read whole first, so nothing of it is
// created; files beyond the import's limits of size and cells are refused.
TEST_F(AppImports, LargeFilesCreateNothingWhenTheyFailOrExceedTheLimits) {
  const std::string header = "COGNOME,NOME\n";
  std::string failing = header;
  for (int i = 0; i < 499'000; ++i) failing += "Esposito,Giovanni Battista\n";
  failing += "Rossi\n";
  std::string tooBig = header;
  while (tooBig.size() <= 16 * 1024 * 1024) tooBig += "Esposito,Giovanni Battista\n";
  std::string tooManyCells = header;
  for (int i = 0; i < 500'000; ++i) tooManyCells += "a,b\n";
  struct Big {
    std::string what, file, message;
  };
  const Big bigs[] = {
      {"failing in its last line", failing,
       "line 499002, column 0: wrong number of fields in line"},
      {"over the size", tooBig,
       "the file has " + std::to_string(tooBig.size()) +
           " bytes, more than the 16777216 an import reads"},
      {"over the cells", tooManyCells,
       "the file has more than 1000000 cells, the most an import reads"},
  };
  const std::string headers = CookieHeader(LoginCookie()) + "Content-Type: " + kUploadType + "\r\n";
  for (const Big& big : bigs) {
    for (const char* target : {"/teachers/import/preview", "/teachers/import"}) {
      SCOPED_TRACE(big.what + " " + target);
      // Reading a file this large takes a while in a sanitizer build.
      Client client(ServerProcess::Port(), std::chrono::minutes(3));
      auto answer = client.RoundTrip(
          Request("POST", target, headers, multipart("teachers_import", big.file)), false);
      ASSERT_TRUE(answer);
      EXPECT_THAT(answer->body, HasSubstr(big.message));
    }
  }
  EXPECT_TRUE(names("teachers").empty());
}

}  // namespace
}  // namespace zeltra::testing
