// The activity import and its preview on the real server, over HTTP, against the
// test database: a good file gives the activities, links and current hours an add
// by hand gives; any bad row fails the whole file and leaves every table as it was.
#include <gmock/gmock.h>

#include <thread>

#include "http/app/page_fixture.hpp"
#include "http/app/uploads.hpp"

namespace zeltra::testing {
namespace {

using ::testing::HasSubstr;

// The multipart field the activity import reads its file from. A file sent under another name is
// answered with an error that names this field, as the upload test below checks.
const std::string kField = "activities_import";

// An error answer carries its message on the first line, and only that line is compared. A body
// without a newline comes back whole, because find then gives npos.
std::string firstLine(const std::string& body) {
  return body.substr(0, body.find('\n'));
}

// Starts each test with two teachers, two classes, two subjects and one stored activity. The
// expected totals below build on that activity: Luca begins at 3 hours, Anna at 0.
class AppActivityImport : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    anna_ = teacher("Anna", "Bianchi");
    luca_ = teacher("Luca", "Rossi");
    c1A_ = schoolClass("1A");
    c2B_ = schoolClass("2B");
    math_ = subject("Math");
    latin_ = subject("Latin");
    // Luca has 3 hours before any import, in an activity named as the fixture names it.
    (void)activity(luca_.ID, c2B_, math_, 3);
  }

  // Every row the import may touch, all columns that matter, as text.
  std::vector<std::string> tables() {
    // Each query has a fixed order, so two snapshots of unchanged tables are equal element by
    // element. The updated_at columns are included to catch a row that was written again with the
    // same values, and deleted activities are listed too, with their deleted state as the last
    // part.
    std::vector<std::string> all;
    for (const char* sql :
         {"SELECT CONCAT_WS('|', id, name, class_id, teacher_id, subject_id, hours, created_at, "
          "updated_at, deleted_at IS NULL) FROM activities ORDER BY id",
          "SELECT CONCAT(teacher_id, '|', class_id) FROM teacher_classes ORDER BY 1",
          "SELECT CONCAT(teacher_id, '|', subject_id) FROM teacher_subjects ORDER BY 1",
          "SELECT CONCAT_WS('|', id, name, surname, username, hours, curr_hours, updated_at) "
          "FROM teachers ORDER BY id",
          "SELECT CONCAT_WS('|', id, name, updated_at) FROM classes ORDER BY id",
          "SELECT CONCAT_WS('|', id, name, updated_at) FROM subjects ORDER BY id"}) {
      // The start of the query labels its rows in a failure message. The queries for classes and
      // subjects begin alike, so their rows are told apart by position: classes come first.
      for (std::string& row : column(sql)) all.push_back(std::string(sql).substr(0, 40) + row);
    }
    return all;
  }
  std::vector<std::string> activities() {
    // The LEFT JOIN keeps an activity that has no teacher and shows it as "-", as in "1A Latin
    // 3h|1A|Latin|-|3". Ordering by id gives the order of creation, so an expected list follows
    // the rows of the file.
    return column(
        "SELECT CONCAT_WS('|', a.name, c.name, s.name, IFNULL(t.username, '-'), a.hours) FROM "
        "activities a JOIN classes c ON c.id = a.class_id JOIN subjects s ON s.id = a.subject_id "
        "LEFT JOIN teachers t ON t.id = a.teacher_id WHERE a.deleted_at IS NULL ORDER BY a.id");
  }
  std::vector<std::string> links() {
    // UNION ALL keeps duplicates, so a link stored twice would show up twice and fail the
    // comparison. The final ORDER BY sorts both halves together, which mixes a teacher's classes
    // and subjects.
    return column(
        "SELECT CONCAT(t.username, ' ', c.name) FROM teacher_classes tc JOIN teachers t ON t.id = "
        "tc.teacher_id JOIN classes c ON c.id = tc.class_id UNION ALL SELECT CONCAT(t.username, ' "
        "', s.name) FROM teacher_subjects ts JOIN teachers t ON t.id = ts.teacher_id JOIN subjects "
        "s ON s.id = ts.subject_id ORDER BY 1");
  }
  std::vector<std::string> hours() {
    // Reads the stored counter instead of summing the activities, because keeping that counter
    // right is part of what the import has to do.
    return column("SELECT CONCAT(username, ' ', curr_hours) FROM teachers ORDER BY username");
  }

  // Static, so it uses no fixture object; the test of simultaneous imports calls it from several
  // threads.
  static Answer post(const std::string& target, const std::string& file) {
    return send("POST", target, multipart(kField, file), kUploadType);
  }

  orm::Teacher anna_, luca_;
  orm::Class c1A_, c2B_;
  orm::Subject math_, latin_;
};

// Takes one file through preview, import and a second import. The preview must announce what the
// import then does while storing nothing itself. The file also mixes in CRLF line ends, padded
// cells and a signed "+1", which counts as 1.
TEST_F(AppActivityImport, GoodFileIsPreviewedThenImportedWithTheBookkeeping) {
  // Extra columns are ignored, cells are trimmed, a teacher may be left empty.
  const std::string file =
      "class,subject,teacher,hours,note\r\n"
      "1A,Math,anna.bianchi,4,first\r\n"
      "2B,Latin,anna.bianchi,2,\r\n"
      " 1A , Latin ,,3,nobody yet\r\n"
      "1A,Math,luca.rossi,+1,\r\n";
  const std::vector<std::string> before = tables();

  Answer preview = post("/activities/import/preview", file);
  ASSERT_EQ(preview.status, 200u) << firstLine(preview.body);
  EXPECT_EQ(tables(), before);
  EXPECT_THAT(preview.body, HasSubstr("4 activities would be created"));
  EXPECT_THAT(preview.body, ::testing::Not(HasSubstr("data-preview-error")));
  std::vector<std::string> shown;
  // Matches a number cell followed directly by a plain cell, which is how a preview row begins:
  // line number, then activity name. In the hours table the cells after "now" and "after" are
  // number cells with a class of their own, so those do not match.
  std::regex row(R"(<td class="num">(\d+)</td><td>([^<]*)</td>)");
  for (std::sregex_iterator i(preview.body.begin(), preview.body.end(), row), end; i != end; ++i) {
    shown.push_back((*i)[1].str() + " " + (*i)[2].str());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"2 1A Math 4h", "3 2B Latin 2h", "4 1A Latin 3h",
                                             "5 1A Math 1h"}));
  // The hours table: teacher, now, after, contract.
  EXPECT_THAT(preview.body, HasSubstr(">Bianchi Anna</a></td><td class=\"num\">0</td><td "
                                      "class=\"num\">6</td><td class=\"num\">18</td>"));
  EXPECT_THAT(preview.body, HasSubstr(">Rossi Luca</a></td><td class=\"num\">3</td><td "
                                      "class=\"num\">4</td><td class=\"num\">18</td>"));
  EXPECT_THAT(preview.body, HasSubstr("Import 4 rows"));

  Answer imported = post("/activities/import", file);
  ASSERT_EQ(imported.status, 303u) << firstLine(imported.body);
  EXPECT_EQ(imported.Get("location"), "/activities");
  // The first entry is the activity from SetUp, whose name has no hours in it. The four from the
  // file follow in file order.
  EXPECT_EQ(activities(), (std::vector<std::string>{
                              "2B Math|2B|Math|luca.rossi|3", "1A Math 4h|1A|Math|anna.bianchi|4",
                              "2B Latin 2h|2B|Latin|anna.bianchi|2", "1A Latin 3h|1A|Latin|-|3",
                              "1A Math 1h|1A|Math|luca.rossi|1"}));
  // Luca's links to 2B and Math belong to the activity from SetUp; the file adds only 1A for him,
  // and his second Math row must not repeat the Math link. The row without a teacher links nobody.
  EXPECT_EQ(links(),
            (std::vector<std::string>{"anna.bianchi 1A", "anna.bianchi 2B", "anna.bianchi Latin",
                                      "anna.bianchi Math", "luca.rossi 1A", "luca.rossi 2B",
                                      "luca.rossi Math"}));
  // The 3 hours of the row without a teacher count for no one.
  EXPECT_EQ(hours(), (std::vector<std::string>{"anna.bianchi 6", "luca.rossi 4"}));

  // The list shows them; importing the same file again repeats stored activities.
  Answer list = send("GET", "/activities");
  EXPECT_THAT(list.body, HasSubstr("5 activities"));
  EXPECT_THAT(list.body, HasSubstr("action=\"/activities/import\""));
  // The import has changed the tables, so the two failing uploads that follow are measured against
  // a new snapshot.
  const std::vector<std::string> after = tables();
  Answer again = post("/activities/import", file);
  EXPECT_EQ(again.status, 500u);
  EXPECT_EQ(firstLine(again.body),
            "PANIC: line 2: the activity \"1A Math 4h\" already gives this class and subject to "
            "this teacher; nothing was imported");
  EXPECT_EQ(tables(), after);

  // A header alone is no list to import.
  Answer empty = post("/activities/import", "class,subject,teacher,hours\n");
  EXPECT_EQ(empty.status, 500u);
  EXPECT_EQ(firstLine(empty.body),
            "PANIC: no rows: the file holds its header row only; nothing was imported");
  EXPECT_EQ(tables(), after);
}

// The same file uploaded six times at once lands once: the other imports find its
// activities stored and fail, and the teachers' hours count them once.
TEST_F(AppActivityImport, TheSameFileImportedAtOnceLandsOnce) {
  const std::string file =
      "class,subject,teacher,hours\n1A,Math,anna.bianchi,4\n2B,Latin,anna.bianchi,2\n"
      "1A,Latin,luca.rossi,1\n";
  // Sized before the threads start and not resized afterwards, so the reference each thread holds
  // stays valid. Each thread writes to its own element and needs no lock.
  std::vector<Answer> answers(6);
  std::vector<std::thread> uploads;
  for (auto& answer : answers)
    uploads.emplace_back([&] { answer = post("/activities/import", file); });
  // The answers may be read only once every thread has finished writing, and a std::thread
  // destroyed while still joinable ends the process.
  for (auto& upload : uploads) upload.join();
  int landed = 0;
  for (const auto& answer : answers) {
    // Which upload wins is left open; the test only asks that exactly one does and that each of
    // the others fails on a stored activity, not with some other error.
    if (answer.status == 303u) {
      ++landed;
      continue;
    }
    EXPECT_EQ(answer.status, 500u);
    EXPECT_THAT(firstLine(answer.body), HasSubstr("already gives this class and subject"));
  }
  EXPECT_EQ(landed, 1);
  EXPECT_EQ(activities().size(), 4u) << "the stored one and the three of the file";
  // One landing gives Anna 4 + 2 and Luca 3 + 1. A second one counted by mistake would show here
  // even if the activities themselves were right.
  EXPECT_EQ(hours(), (std::vector<std::string>{"anna.bianchi 6", "luca.rossi 4"}));
}

TEST_F(AppActivityImport, AnyBadRowFailsTheWholeFileAndLeavesTheTablesAsTheyWere) {
  // Names that only the failing cases look up.
  (void)schoolClass("3C");
  (void)schoolClass("3C");
  // Deleted before the cases run, so its name must be as unknown to the import as one that never
  // existed.
  orm::Class gone = schoolClass("Old");
  ASSERT_FALSE(db_.Delete(gone).Err());
  // Their activity's name, 261 characters and " 4h", is longer than its column.
  (void)schoolClass(std::string(200, 'L'));
  (void)subject(std::string(60, 'S'));

  const std::string header = "class,subject,teacher,hours\n";
  // A valid row ahead of the bad one: if the import kept what it had handled before the failure,
  // this row would show up in the tables.
  const std::string good = "1A,Math,anna.bianchi,4\n";
  struct Case {
    std::string what;
    std::string row;  // line 3, after a good line 2
    std::string message;
  };
  // Some limits to know: a repeat is judged by class, subject and teacher, so different hours do
  // not make a row new. A number too big for an integer is reported as out of range, not as no
  // number. A quoted value is cut after 60 characters, and a line break in it is written as \x0a,
  // which keeps the message on one line.
  const std::vector<Case> cases = {
      {"unknown class", "9Z,Math,,1", "line 3: no class named \"9Z\""},
      {"deleted class", "Old,Math,,1", "line 3: no class named \"Old\""},
      {"empty class", ",Math,,1", "line 3: no class named \"\""},
      {"unknown subject", "1A,Music,,1", "line 3: no subject named \"Music\""},
      {"unknown teacher", "1A,Latin,nobody,1", "line 3: no teacher has the user name \"nobody\""},
      {"a teacher's name is not the user name", "1A,Latin,Anna Bianchi,1",
       "line 3: no teacher has the user name \"Anna Bianchi\""},
      {"two classes of one name", "3C,Math,,1", "line 3: 2 classes are named \"3C\""},
      {"fractional hours", "1A,Latin,,2.5", "line 3: the hours \"2.5\" are not a whole number"},
      {"empty hours", "1A,Latin,,", "line 3: the hours \"\" are not a whole number"},
      {"hours in words", "1A,Latin,,two", "line 3: the hours \"two\" are not a whole number"},
      {"negative hours", "1A,Latin,,-1", "line 3: the hours \"-1\" are not between 0 and 99"},
      {"too many hours", "1A,Latin,,100", "line 3: the hours \"100\" are not between 0 and 99"},
      {"hours beyond any integer", "1A,Latin,,99999999999999999999999",
       "line 3: the hours \"99999999999999999999999\" are not between 0 and 99"},
      {"a repeated row", "1A,Math,anna.bianchi,2",
       "line 3: the same class, subject and teacher as line 2"},
      {"a stored activity again", "2B,Math,luca.rossi,1",
       "line 3: the activity \"2B Math\" already gives this class and subject to this teacher"},
      {"a formula", "\"=HYPERLINK(\"\"http://x.example\"\",\"\"1A\"\")\",Math,,1",
       "line 3: no class named \"=HYPERLINK(\"http://x.example\",\"1A\")\""},
      {"a line break in a cell", "\"1A\nX\",Math,,1", "line 3: no class named \"1A\\x0aX\""},
      {"a long value is cut short", std::string(100, 'x') + ",Math,,1",
       "line 3: no class named \"" + std::string(60, 'x') + "…\""},
      {"a row the store refuses after the rows before were saved",
       std::string(200, 'L') + "," + std::string(60, 'S') + ",anna.bianchi,4",
       "line 3: Error 1406: Data too long for column 'name' at row 1"},
      {"a short row", "1A,Math", "line 3, column 0: wrong number of fields in line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = header + good + c.row + "\n2B,Latin,,1\n";
    const std::vector<std::string> before = tables();
    Answer imported = post("/activities/import", file);
    EXPECT_EQ(imported.status, 500u);
    EXPECT_EQ(firstLine(imported.body), "PANIC: " + c.message + "; nothing was imported");
    EXPECT_EQ(tables(), before);

    // The preview must give the same reason as the import, even for the row that the database
    // itself refuses. It answers 200 and shows the message in the page, without the import's
    // prefix and ending, and offers no import.
    Answer preview = post("/activities/import/preview", file);
    EXPECT_EQ(preview.status, 200u) << firstLine(preview.body);
    EXPECT_THAT(preview.body, HasSubstr("<p data-preview-error>" + escaped(c.message) + "</p>"));
    EXPECT_THAT(preview.body, ::testing::Not(HasSubstr("data-import-again")));
    EXPECT_EQ(tables(), before);
  }

  // Lines are the file's: empty lines and line breaks inside quotes count.
  Answer lines = post("/activities/import",
                      "class,subject,teacher,hours,note\r\n\r\n1A,Math,,1,\"a\nnote\"\n\n"
                      "2B,Latin,,x,\n");
  EXPECT_EQ(firstLine(lines.body),
            "PANIC: line 6: the hours \"x\" are not a whole number; nothing was imported");

  // A file without one of the columns fails before its first row.
  Answer noTeacher = post("/activities/import", "class,subject,hours\n1A,Math,1\n");
  EXPECT_EQ(firstLine(noTeacher.body),
            "PANIC: the header has no column \"teacher\"; nothing was imported");
}

TEST_F(AppActivityImport, UploadsThatAreTooLargeOrNoFileFailClearly) {
  const std::vector<std::string> before = tables();
  struct Case {
    std::string what;
    std::string target;
    std::string body;
    std::string message;
  };
  std::string tooLong = "class,subject,teacher,hours\n";
  // One row above the limit of 5000; the header is not counted.
  for (int i = 0; i < 5001; ++i) tooLong += "1A,Math,,1\n";
  // 4,000 rows of 300 cells: few rows, but too many cells.
  std::string tooWide = "class,subject,teacher,hours" + std::string(296, ',') + "\n";
  // Four filled cells and 296 empty ones make 300 a row, so 4,000 rows hold 1,200,000 cells: over
  // the cell limit while under the row limit.
  for (int i = 0; i < 4000; ++i) tooWide += "1A,Math,,1" + std::string(296, ',') + "\n";
  // Each case holds a whole multipart body instead of just the file text, because the first one
  // needs a different field name.
  const Case cases[] = {
      {"the file under another field", "/activities/import",
       multipart("teachers_import", "class,subject,teacher,hours\n"),
       "no file uploaded in the field activities_import"},
      {"one row too many", "/activities/import", multipart(kField, tooLong),
       "the file has more than 5000 rows, the most an import reads"},
      {"the preview of it", "/activities/import/preview", multipart(kField, tooLong),
       "the file has more than 5000 rows, the most an import reads"},
      {"too many cells", "/activities/import", multipart(kField, tooWide),
       "the file has more than 1000000 cells, the most an import reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = send("POST", c.target, c.body, kUploadType);
    EXPECT_THAT(answer.body, HasSubstr(escaped(c.message)));
  }

  // 60 MB of rows, near the body cap: refused by its size before it is read.
  std::string huge = "class,subject,teacher,hours\n";
  while (huge.size() < 60'000'000) huge += "1A,Math,anna.bianchi,4\n";
  // Exchange gives up after 30 seconds, so this request goes through a Client with a longer limit,
  // and its login cookie and content type have to be written out here.
  const std::string headers = CookieHeader(LoginCookie()) + "Content-Type: " + kUploadType + "\r\n";
  for (const char* target : {"/activities/import/preview", "/activities/import"}) {
    SCOPED_TRACE(target);
    // Sending a body this large takes a while in a sanitizer build.
    Client client(ServerProcess::Port(), std::chrono::minutes(3));
    auto answer =
        client.RoundTrip(Request("POST", target, headers, multipart(kField, huge)), false);
    // Stops the test when no answer came, since the next line dereferences it.
    ASSERT_TRUE(answer);
    EXPECT_THAT(answer->body, HasSubstr("bytes, more than the 16777216 an import reads"));
  }
  EXPECT_EQ(tables(), before);
  // The server must still answer ordinary requests after the oversized bodies.
  EXPECT_EQ(send("GET", "/activities").status, 200u);

  // Without a login neither runs.
  for (const char* target : {"/activities/import", "/activities/import/preview"}) {
    // The file is valid and the only thing left out is the cookie, so an import that ran anyway
    // would change the tables compared below.
    auto answer = Exchange(Request("POST", target, "Content-Type: " + kUploadType + "\r\n",
                                   multipart(kField, "class,subject,teacher,hours\n1A,Math,,1\n")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 307u);
  }
  EXPECT_EQ(tables(), before);
}

// The example file goes in after the example classes, subjects and teachers; the
// current hours are those summed by hand from its rows.
TEST_F(AppActivityImport, ExampleFileImportsAfterTheOtherExamples) {
  // The rows from SetUp have to go, or the stored activity and Luca's 3 hours would be added to
  // the totals expected below.
  Exec(kPagesDatabase, "DELETE FROM activities");
  Exec(kPagesDatabase, "DELETE FROM teachers");
  Exec(kPagesDatabase, "DELETE FROM classes");
  Exec(kPagesDatabase, "DELETE FROM subjects");
  // Activity rows find their class, subject and teacher by name, so these lists must be stored
  // first. Each has its own path and field, such as /teachers/import with teachers_import.
  for (const char* list : {"teachers", "classes", "subjects"}) {
    Answer answer = send(
        "POST", std::string("/") + list + "/import",
        multipart(std::string(list) + "_import", example(std::string(list) + ".csv")), kUploadType);
    ASSERT_EQ(answer.status, 303u) << list;
  }
  const std::string file = example("activities.csv");
  ASSERT_FALSE(file.empty());
  // The example offered for download must be the very file that is imported here.
  EXPECT_EQ(send("GET", "/examples/activities.csv").body, file);
  Answer imported = post("/activities/import", file);
  ASSERT_EQ(imported.status, 303u) << firstLine(imported.body);
  EXPECT_EQ(activities().size(), 26u);
  // An activity without a teacher is stored with teacher_id 0, not NULL.
  EXPECT_EQ(column("SELECT COUNT(*) FROM activities WHERE teacher_id = 0"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(column("SELECT CONCAT(username, ' ', curr_hours) FROM teachers WHERE curr_hours <> 0 "
                   "ORDER BY username"),
            (std::vector<std::string>{"andrea.moretti 5", "beatrice.desantis 6", "chiara.mancini 5",
                                      "elena.bruno 7", "fabio.conti 7", "giuseppe.deluca 5",
                                      "ilaria.rizzo 5", "mariarosa.damico 4", "nicolò.giordano 4",
                                      "roberto.gallo 6", "rosa.lombardi 5", "stefano.costa 5"}));

  // The teachers' list holds two Maria Rossi: her user name names neither.
  Answer homonym =
      post("/activities/import", "class,subject,teacher,hours\n2E,Arte,maria.rossi,2\n");
  // User names can repeat among stored teachers. The import then refuses the row instead of
  // picking one of them, just as it does for two classes of one name.
  EXPECT_EQ(firstLine(homonym.body),
            "PANIC: line 2: 2 teachers have the user name \"maria.rossi\"; nothing was imported");
}

}  // namespace
}  // namespace zeltra::testing
