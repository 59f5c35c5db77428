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

const std::string kDatabase(config::kDBName);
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
  std::optional<std::string> error;  // the guard's message, or none for 303
  std::vector<std::string> stored;   // names, in id order
};

// The import's edge cases, the reader's faults and a row the store refuses.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"header row only", "teachers", "COGNOME,NOME\n", {}, {}},
      {"extra columns ignored",
       "classes",
       "NOME,INDIRIZZO,ALUNNI\n1A,Classico,26\n2B,Scientifico,24\n",
       {},
       {"1A", "2B"}},
      {"a column headed name", "subjects", "name,CODICE\nLatino,LAT\n", {}, {"Latino"}},
      {"teachers without COGNOME",
       "teachers",
       "NOME\nAnna\nLuca\n",
       "Error in creating teacher: field surname is empty",
       {}},
      {"teachers with neither column",
       "teachers",
       "COGNOME_X,NOME_X\nRossi,Anna\n",
       "Error in creating teacher: field name is empty",
       {}},
      {"classes without NOME",
       "classes",
       "CLASSE\n1A\n",
       "Error in creating class: field name is empty",
       {}},
      {"subjects without NOME",
       "subjects",
       "CODICE\nMAT\n",
       "Error in updating subject: field name is empty",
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
      // The reader makes U+FFFD of the byte, which the tables (utf8mb4) hold.
      {"invalid UTF-8 read as U+FFFD", "classes", "NOME\n1A\nA\xff\n", {}, {"1A", "A\uFFFD"}},
      {"a row the store refuses stops the import after the rows before it",
       "teachers",
       "COGNOME,NOME\nRossi,Anna\n" + std::string(300, 'x') + ",Luca\nBianchi,Sara\n",
       "Error in creating teacher: Error 1406: Data too long for column 'surname' at row 1",
       {"Anna"}},
      {"CRLF line ends and quoted commas",
       "subjects",
       "NOME,CODICE\r\n\"Arte, Immagine\",ART\r\nStoria,STO\r\n",
       {},
       {"Arte, Immagine", "Storia"}},
  };
  return all;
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
      EXPECT_EQ(answer->body.substr(0, answer->body.find('\n')), "PANIC: " + *c.error);
    } else {
      EXPECT_EQ(answer->status, 303u) << answer->body;
      EXPECT_EQ(answer->Get("location"), "/" + c.list);
    }
    EXPECT_EQ(names(c.list), c.stored);
  }
}

// The preview shows the import's records and error, and every table stays as it was.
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
    } else {
      EXPECT_EQ(imported->status, 303u);
      EXPECT_THAT(page, ::testing::Not(HasSubstr("data-preview-error")));
    }
    // The rows the preview lists are those the import then made.
    std::vector<std::string> stored = names(c.list);
    if (c.list == "classes") stored.erase(stored.begin());
    const std::string cell = c.list == "teachers"
                                 ? "<td>[^<]*</td>\\s*<td>([^<]*)</td>\\s*<td><code>"
                                 : "<tr>\\s*<td>\\d+</td>\\s*<td>([^<]*)</td>";
    EXPECT_EQ(matches(page, cell), stored);
  }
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

// A file near the body cap that fails in its last line is read whole first, so
// nothing of it is created.
TEST_F(AppImports, LargeFileFailingInItsLastRowCreatesNothing) {
  std::string file = "COGNOME,NOME\n";
  const std::string row = "Esposito,Giovanni Battista\n";
  while (file.size() < 60'000'000) file += row;
  file += "Rossi\n";
  const std::string headers = CookieHeader(LoginCookie()) + "Content-Type: " + kUploadType + "\r\n";
  for (const char* target : {"/teachers/import/preview", "/teachers/import"}) {
    SCOPED_TRACE(target);
    // Reading a file this large takes a while in a sanitizer build.
    Client client(ServerProcess::Port(), std::chrono::minutes(3));
    auto answer = client.RoundTrip(
        Request("POST", target, headers, multipart("teachers_import", file)), false);
    ASSERT_TRUE(answer);
    EXPECT_THAT(answer->body, HasSubstr("wrong number of fields in line"));
  }
  EXPECT_TRUE(names("teachers").empty());
}

}  // namespace
}  // namespace zeltra::testing
