// The activity pages of the real server, over HTTP, against the test database: the
// names they give, the bookkeeping their saves and deletes run, and the rows of
// activities, teacher_classes, teacher_subjects and teachers.curr_hours they leave.
#include <regex>
#include <thread>

#include "http/app/page_fixture.hpp"

namespace zeltra::testing {
namespace {

using orm::Activity;
using orm::Class;
using orm::Subject;
using orm::Teacher;

// These tests drive the running server over HTTP and then judge it by the rows in the database. A
// test creates teachers, classes, subjects and activities through the fixture's helpers, sends a
// form or a delete, and compares the result with expected text, mostly a whole Rows value, so that
// a side effect on the links or hours shows as well as one on the activity. Tests of pages search
// the returned HTML instead. Expected ids are read from the created records or the table, so
// records must be created before the forms and expectations that name them.
class AppActivities : public PageTest {
 protected:
  // Everything the activity pages can change, as text.
  struct Rows {
    // Each string is one table row with its fields joined by "|". A link row is the teacher's id
    // and then the class's or subject's, and an hours row is the teacher's id and then the current
    // hours.
    std::vector<std::string> activities, classLinks, subjectLinks, hours;
    // Compares the four vectors element by element, so order and duplicates count: a link row
    // written twice fails just as a missing one does.
    bool operator==(const Rows&) const = default;
    // GoogleTest finds this through argument-dependent lookup, which is why it is a friend in the
    // same namespace. Without it a failed comparison would print the struct as raw bytes instead
    // of the rows.
    friend void PrintTo(const Rows& r, std::ostream* out) {
      *out << ::testing::PrintToString(r.activities) << " links "
           << ::testing::PrintToString(r.classLinks) << " "
           << ::testing::PrintToString(r.subjectLinks) << " hours "
           << ::testing::PrintToString(r.hours);
    }
  };
  // Runs separate queries, one after another, so the four parts belong together only while no
  // request is changing the tables.
  Rows rows() {
    // Soft-deleted rows are read too: the last field is 1 for a live activity and 0 for a deleted
    // one, so an activity left behind by a failed add would show either way. CONCAT_WS skips NULL
    // arguments, so a teacher_id of NULL would drop its field, while a stored 0 reads as "|0|".
    return {column("SELECT CONCAT_WS('|', name, class_id, teacher_id, subject_id, hours, "
                   "deleted_at IS NULL) FROM activities ORDER BY id"),
            classLinks(), subjectLinks(), currentHours()};
  }
  // Text of a live activity as rows() gives it, hence the closing "|1"; tests that expect a
  // deleted row spell it out with "|0". Pass 0 as teacherID for an activity without a teacher.
  std::string activityRow(const std::string& name, const Class& c, std::uint64_t teacherID,
                          const Subject& s, std::int64_t hours) {
    return name + "|" + idText(c.ID) + "|" + idText(teacherID) + "|" + idText(s.ID) + "|" +
           std::to_string(hours) + "|1";
  }
  // Serves link rows and hours rows alike, with the teacher's id on the left: teacher 3 with 4
  // hours is "3|4".
  static std::string pair(std::uint64_t id, std::int64_t value) {
    return idText(id) + "|" + std::to_string(value);
  }
};

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". It returns an int so that it compares with plain literals in EXPECT_EQ.
int count(const std::string& text, std::string_view part) {
  int found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// The ASSERT returns from this helper only, so the calling test carries on after a missing answer
// and must not rely on the save having happened.
void expectRedirectToList(const std::optional<Answer>& answer) {
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 303u) << answer->body.substr(0, 200);
  EXPECT_EQ(answer->Get("location"), "/activities");
}

// The fields are posted as class_id, TEACHER_ID and Hours, and later as hours, so the test also
// holds the form to ignoring case in field names.
TEST_F(AppActivities, AddNamesTheActivityAndItsChangeRenamesIt) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  // A posted name never survives: the name is derived.
  expectRedirectToList(trySend("POST", "/activities/add",
                               "class_id=" + idText(c.ID) + "&TEACHER_ID=" + idText(t.ID) +
                                   "&subject_id=" + idText(s.ID) + "&Hours=4&Name=Chosen"));
  // Must be an ASSERT: the next line takes element 0, which does not exist if the add wrote
  // nothing.
  ASSERT_EQ(column("SELECT id FROM activities").size(), 1u);
  const std::string id = column("SELECT id FROM activities")[0];
  EXPECT_EQ(rows(), (Rows{{activityRow("1A Math 4h", c, t.ID, s, 4)},
                          {pair(t.ID, c.ID)},
                          {pair(t.ID, s.ID)},
                          {pair(t.ID, 4)}}));

  // Only the hours are posted, so class, teacher and subject have to keep their values. The name
  // follows the hours from "4h" to "5h", and the teacher ends with 5 current hours, not 4 + 5 = 9,
  // because the old hours are replaced.
  expectRedirectToList(trySend("POST", "/activities/" + id + "/update", "hours=5"));
  EXPECT_EQ(rows(), (Rows{{activityRow("1A Math 5h", c, t.ID, s, 5)},
                          {pair(t.ID, c.ID)},
                          {pair(t.ID, s.ID)},
                          {pair(t.ID, 5)}}));
  // Negative hours fail the form and change nothing.
  auto negative = trySend("POST", "/activities/" + id + "/update", "Hours=-2");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->status, 500u);
  EXPECT_EQ(rows().activities, std::vector<std::string>{activityRow("1A Math 5h", c, t.ID, s, 5)});
  EXPECT_EQ(rows().hours, std::vector<std::string>{pair(t.ID, 5)});
}

// Related records named by the form (Class.Name, Teacher.Surname, ...) are neither
// created nor changed, and a posted ID that would write another activity's row fails.
TEST_F(AppActivities, FormsWriteOnlyTheActivitysOwnRow) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  // The same form goes to the add and then to the update route, so both are tested with the dotted
  // fields. The checks below expect exactly one row per table, which catches a newly created
  // class, subject or teacher as well as a renamed one.
  const std::string form = "class_id=" + idText(c.ID) + "&teacher_id=" + idText(t.ID) +
                           "&subject_id=" + idText(s.ID) +
                           "&Hours=4&Class.Name=Renamed&Teacher.Surname=Other&Subject.Name=Art";
  expectRedirectToList(trySend("POST", "/activities/add", form));
  const std::string id = column("SELECT id FROM activities").at(0);
  expectRedirectToList(trySend("POST", "/activities/" + id + "/update", form));
  EXPECT_EQ(column("SELECT name FROM classes"), std::vector<std::string>{"1A"});
  EXPECT_EQ(column("SELECT name FROM subjects"), std::vector<std::string>{"Math"});
  EXPECT_EQ(column("SELECT surname FROM teachers"), std::vector<std::string>{"Bianchi"});
  EXPECT_EQ(column("SELECT name FROM activities"), std::vector<std::string>{"1A Math 4h"});

  // A second real activity gives the posted ID a row it could hit. The count of 2 afterwards shows
  // that the refused save neither added a row nor lost one.
  Activity other = activity(t.ID, c, s, 2);
  auto moved = trySend("POST", "/activities/" + id + "/update", "ID=" + idText(other.ID));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 500u);
  EXPECT_EQ(column("SELECT COUNT(*) FROM activities"), std::vector<std::string>{"2"});
}

TEST_F(AppActivities, ChangeMovesTheActivityBetweenTeachers) {
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  struct Case {
    std::string name;
    std::string teacherField;  // the posted teacher_id, "" to post it empty
    bool secondTeacher;        // the activity ends with the second teacher
    bool noTeacher;            // ... or with none
  };
  // "T2" stands for the second teacher's id, which is not known until the loop creates that
  // teacher. The empty string and "0" are posted as they are and mean different things: the first
  // leaves the teacher alone, the second takes the teacher away.
  const Case cases[] = {
      {"empty field keeps the teacher", "", false, false},
      {"to another teacher", "T2", true, false},
      {"to no teacher", "0", false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // GoogleTest has run SetUp once already; it is called again so that each case starts afresh.
    // The expected rows below hold one activity and two teachers, which would not be true if an
    // earlier case's rows were still there. Class and subject are created anew after it for the
    // same reason.
    SetUp();
    c = schoolClass("1A");
    s = subject("Math");
    Teacher t1 = teacher("Anna", "Bianchi"), t2 = teacher("Carla", "Neri");
    Activity a = activity(t1.ID, c, s, 4);
    std::string field = k.teacherField == "T2" ? idText(t2.ID) : k.teacherField;
    expectRedirectToList(trySend("POST", "/activities/" + idText(a.ID) + "/update",
                                 "teacher_id=" + field + "&Hours=3"));
    // Id of the teacher the activity should end with, 0 for none.
    std::uint64_t now = k.noTeacher ? 0 : k.secondTeacher ? t2.ID : t1.ID;
    // The link lists start empty and are filled only when a teacher remains: this is the sole
    // activity, so a teacher who loses it must lose the class and subject links too.
    Rows expected{{activityRow("1A Math 3h", c, now, s, 3)}, {}, {}, {}};
    if (now != 0) {
      expected.classLinks = {pair(now, c.ID)};
      expected.subjectLinks = {pair(now, s.ID)};
    }
    // Both teachers keep an hours row, even at 0. The save changes teacher and hours together,
    // from 4 to 3, so a move must leave the first teacher with 0 and the second with 3; taking the
    // old hours along would give 4.
    expected.hours = {pair(t1.ID, now == t1.ID ? 3 : 0), pair(t2.ID, now == t2.ID ? 3 : 0)};
    EXPECT_EQ(rows(), expected);
  }
}

TEST_F(AppActivities, FailedSavesLeaveTheRowsAsTheyWere) {
  Teacher t = teacher("Anna", "Bianchi");
  // A teacher who existed and was deleted, next to the id 999999 that names nobody: both must
  // count as not found.
  Teacher gone = teacher("Luca", "Verdi");
  ASSERT_FALSE(db_.Delete(gone).Err());
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  Activity a = activity(t.ID, c, s, 4);
  // Class and subject are valid here, so a case built on this string fails because of what it
  // appends and nothing else.
  const std::string good = "class_id=" + idText(c.ID) + "&subject_id=" + idText(s.ID);
  struct Case {
    std::string form;
    std::string panic;  // how the guard's text begins
  };
  // The cases fail at different points: an id without a live record, a value that does not convert
  // to the field's type, and a field name the form does not know. "TeacherID" belongs to the last
  // kind, since the accepted name has an underscore.
  const Case cases[] = {
      {good + "&teacher_id=999999&Hours=2", "PANIC: record not found"},
      {good + "&teacher_id=" + idText(gone.ID) + "&Hours=2", "PANIC: record not found"},
      {"class_id=999999&subject_id=" + idText(s.ID) + "&Hours=2", "PANIC: record not found"},
      {"class_id=" + idText(c.ID) + "&subject_id=999999&Hours=2", "PANIC: record not found"},
      {good + "&Hours=abc", "PANIC: schema: error converting value for \"Hours\""},
      {good + "&Hours=1.5", "PANIC: schema: error converting value for \"Hours\""},
      {good + "&teacher_id=-1", "PANIC: schema: error converting value for \"teacher_id\""},
      {good + "&TeacherID=" + idText(t.ID), "PANIC: schema: invalid path \"TeacherID\""},
      {good + "&submit=Save", "PANIC: schema: invalid path \"submit\""},
  };
  // Taken once, after the activity exists, and compared after every request. As no case may change
  // anything, the cases can share the same records without a reset between them.
  const Rows before = rows();
  for (const auto& k : cases) {
    for (std::string target :
         {std::string("/activities/add"), "/activities/" + idText(a.ID) + "/update"}) {
      SCOPED_TRACE(target + " " + k.form);
      auto answer = trySend("POST", target, k.form);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 500u);
      // rfind with position 0 can match only at the start of the body, so this is a prefix test
      // that does not scan the rest.
      EXPECT_EQ(answer->body.rfind(k.panic, 0), 0u) << answer->body.substr(0, 120);
      // The add included: its empty activity goes with the failed save.
      EXPECT_EQ(rows(), before);
    }
  }
  // An add without a class fails the same way.
  auto answer = trySend("POST", "/activities/add", "Hours=2");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_EQ(rows(), before);
}

TEST_F(AppActivities, DeleteWithAndWithoutATeacher) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  Activity taught = activity(t.ID, c, s, 4);
  Activity free = activity(0, c, s, 2);
  // Reads the user name along with the hours, so the last check can tell that the delete changed
  // the hours and left the user name alone.
  const std::string teacherRow = "SELECT CONCAT_WS('|', username, curr_hours) FROM teachers";
  const auto teacherBefore = column(teacherRow);

  // A GET of the delete path does not reach the handler.
  auto get = trySend("GET", "/activities/" + idText(free.ID) + "/delete");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404u);

  // The activity without a teacher goes first, while the other still stands, so the teacher's
  // links and 4 hours must come through untouched. Its own row stays in the table with the deleted
  // flag 0.
  auto answer = trySend("DELETE", "/activities/" + idText(free.ID) + "/delete", "");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200u) << answer->body;
  EXPECT_EQ(answer->Get("content-type"), "application/json");
  EXPECT_EQ(answer->body, "{\"redirect_url\":\"/activities\"}\n");
  EXPECT_EQ(rows(), (Rows{{activityRow("1A Math", c, t.ID, s, 4),
                           "1A Math|" + idText(c.ID) + "|0|" + idText(s.ID) + "|2|0"},
                          {pair(t.ID, c.ID)},
                          {pair(t.ID, s.ID)},
                          {pair(t.ID, 4)}}));

  // This was the teacher's last activity, so both links disappear and the hours fall from 4 to 0.
  // The hours row itself remains.
  answer = trySend("DELETE", "/activities/" + idText(taught.ID) + "/delete", "");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200u) << answer->body;
  EXPECT_EQ(answer->body, "{\"redirect_url\":\"/activities\"}\n");
  EXPECT_EQ(rows(),
            (Rows{{"1A Math|" + idText(c.ID) + "|" + idText(t.ID) + "|" + idText(s.ID) + "|4|0",
                   "1A Math|" + idText(c.ID) + "|0|" + idText(s.ID) + "|2|0"},
                  {},
                  {},
                  {pair(t.ID, 0)}}));
  // Expects the earlier text up to the "|" followed by 0, so "name|4" has to become "name|0".
  EXPECT_EQ(
      column(teacherRow),
      (std::vector<std::string>{teacherBefore[0].substr(0, teacherBefore[0].find('|')) + "|0"}));

  // Deleted once, it is not found again; nor are ids that are not numbers.
  for (std::string id : {idText(taught.ID), idText(taught.ID) + "x", std::string("%20x")}) {
    SCOPED_TRACE(id);
    auto again = trySend("DELETE", "/activities/" + id + "/delete", "");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 500u);
    EXPECT_EQ(again->body.rfind(kNotFound, 0), 0u);
  }
}

// What the office and the dashboard do at once: activities added, moved between
// teachers and deleted while the hours are reloaded and teachers saved, all on two
// teachers, in bursts of requests sent together. After each burst every teacher's
// current hours are the sum of their live activities.
TEST_F(AppActivities, DeletesMovesReloadsAndSavesAtOnceKeepEveryTeachersHours) {
  constexpr int kBursts = 8;
  const Teacher teachers[] = {teacher("Anna", "Bianchi"), teacher("Luca", "Verdi")};
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  // Teachers alternate and hours run 1, 2, 3, 4 and round again. For eight activities the first
  // teacher gets 1 + 3 + 1 + 3 = 8 hours and the second 2 + 4 + 2 + 4 = 12, so hours booked to the
  // wrong teacher change the sums.
  auto some = [&](int count) {
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < count; ++i) ids.push_back(activity(teachers[i % 2].ID, c, s, 1 + i % 4).ID);
    return ids;
  };
  // Four lists with one id per burst. Ids at the same index belong to the same teacher, so the
  // four deletes of a burst all compete for one teacher's hours, the same teacher that the burst's
  // teacher save writes.
  std::vector<std::vector<std::uint64_t>> deleted(4);
  for (auto& ids : deleted) ids = some(kBursts);
  const std::vector<std::uint64_t> moved = some(2);

  // Runs on the request threads. A SCOPED_TRACE applies only to the thread that set it, so the
  // burst number is not attached to these failures and the label tells which request went wrong. A
  // redirect counts as done, being below 400.
  auto expectDone = [](const char* what, const std::optional<Answer>& answer) {
    if (!answer) {
      ADD_FAILURE() << what << ": no answer";
    } else if (answer->status >= 400) {
      ADD_FAILURE() << what << ": " << answer->status << " " << answer->body.substr(0, 300);
    }
  };
  // The teacher index wraps, so callers can pass burst + i: the two moved activities go to
  // different teachers and swap from one burst to the next.
  auto form = [&](std::size_t teacher, int hours) {
    return "class_id=" + idText(c.ID) + "&teacher_id=" + idText(teachers[teacher % 2].ID) +
           "&subject_id=" + idText(s.ID) + "&Hours=" + std::to_string(hours);
  };
  // Filled in twice, with the stored column and with a sum worked out from the activities, so both
  // results have the same shape and order and can be compared directly.
  const std::string sums = "SELECT CONCAT(t.id, '|', {}) FROM teachers t ORDER BY t.id";
  for (int burst = 0; burst < kBursts; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    std::vector<std::thread> requests;
    for (const auto& ids : deleted) {
      // The id is copied into the lambda because the loop moves on before the thread may run. The
      // names captured by reference stay valid since the threads are joined within the same burst.
      requests.emplace_back([&, id = ids[burst]] {
        expectDone("delete", trySend("DELETE", "/activities/" + idText(id) + "/delete", ""));
      });
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
      requests.emplace_back([&, i] {
        expectDone("move", trySend("POST", "/activities/" + idText(moved[i]) + "/update",
                                   form(burst + i, 1 + burst % 5)));
      });
      requests.emplace_back([&, i] {
        expectDone("add", trySend("POST", "/activities/add", form(burst + i, 1 + burst % 3)));
      });
    }
    requests.emplace_back([&] { expectDone("reload", trySend("GET", "/?reload_issues=true")); });
    // Saves a teacher whose activities are changing at that moment. The posted Hours must not
    // bring back an outdated value of curr_hours along with them.
    requests.emplace_back([&] {
      expectDone("teacher save",
                 trySend("POST", "/teachers/" + idText(teachers[burst % 2].ID) + "/update",
                         "Hours=" + std::to_string(10 + burst)));
    });
    // All ten threads must end before the check: sums are comparable only with no request running,
    // and destroying a thread that was not joined would end the program.
    for (auto& request : requests) request.join();
    ASSERT_EQ(column(fill(sums, "t.curr_hours")),
              column(fill(sums,
                          "(SELECT COALESCE(SUM(a.hours), 0) FROM activities a "
                          "WHERE a.teacher_id = t.id AND a.deleted_at IS NULL)")));
  }
  // The 32 activities set aside for deletion are gone. What stays is the 2 moved ones and 2 added
  // in each of 8 bursts: 2 + 16 = 18.
  EXPECT_EQ(column("SELECT COUNT(*) FROM activities WHERE deleted_at IS NULL"),
            std::vector<std::string>{std::to_string(moved.size() + 2 * kBursts)});
}

TEST_F(AppActivities, ChangeFormMarksTheCurrentChoices) {
  Teacher t1 = teacher("Anna", "Bianchi"), t2 = teacher("Carla", "Neri");
  Class c1 = schoolClass("1A"), c2 = schoolClass("2B");
  Subject s1 = subject("Math"), s2 = subject("Latin");
  Activity taught = activity(t2.ID, c2, s1, 4);
  Activity free = activity(0, c1, s2, 2);
  // Collects the values of the selected options in page order. The raw string needs the "re"
  // delimiter because the pattern itself contains )" and would end a plain one. An option with an
  // empty value does not match, but "0" would, so a marked "No teacher" would show up as an extra
  // id.
  auto selected = [](const std::string& page) {
    std::vector<std::string> ids;
    std::regex option(R"re(<option value="(\d+)" selected>)re");
    for (std::sregex_iterator i(page.begin(), page.end(), option), end; i != end; ++i)
      ids.push_back((*i)[1]);
    return ids;
  };
  struct Case {
    const Activity& activity;
    std::vector<std::string> selected;  // class, subject, then teacher when there is one
  };
  const Case cases[] = {
      {taught, {idText(c2.ID), idText(s1.ID), idText(t2.ID)}},
      {free, {idText(c1.ID), idText(s2.ID)}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.activity.ID);
    auto page = trySend("GET", "/activities/" + idText(k.activity.ID) + "/update");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200u) << page->body.substr(0, 200);
    EXPECT_EQ(selected(page->body), k.selected);
    EXPECT_NE(page->body.find("action=\"/activities/" + idText(k.activity.ID) + "/update\""),
              std::string::npos);
  }
  // The add form marks nothing, and posts to the add route.
  auto add = trySend("GET", "/activities/add");
  ASSERT_TRUE(add);
  ASSERT_EQ(add->status, 200u) << add->body.substr(0, 200);
  EXPECT_EQ(selected(add->body), std::vector<std::string>{});
  EXPECT_NE(add->body.find("action=\"/activities/add\""), std::string::npos);
  EXPECT_NE(add->body.find("<option value=\"0\">No teacher</option>"), std::string::npos);
}

// Opened from a teacher's or a class's page, the add form has them chosen; the
// teachers come by surname and name, each with user name and hours.
TEST_F(AppActivities, TheAddFormOffersTeachersByNameAndTakesAChoiceFromTheAddress) {
  // Created in neither name nor id order of the expected list, so sorting by id would fail. The
  // two Rossis force the first name to decide, and the third argument is the figure after the
  // slash in the option's text.
  Teacher late = teacher("Zoe", "Rossi", 18), early = teacher("Anna", "Rossi", 20),
          first = teacher("Bruno", "Bianchi", 0);
  Class c = schoolClass("2A");
  Subject s = subject("Latin");
  activity(early.ID, c, s, 14);
  auto teacherOptions = [](const std::string& page) {
    std::vector<std::string> texts;
    std::regex option(R"re(<option value="[1-9]\d*"( selected)?>([^<]*)</option>)re");
    // Cuts the page at the teacher picker, because the class and subject options before it have
    // the same form. If the picker is missing, substr throws and the test fails.
    const std::string picker = page.substr(page.find("id=\"activity-teacher\""));
    for (std::sregex_iterator i(picker.begin(), picker.end(), option), end; i != end; ++i)
      texts.push_back(std::string((*i)[2]) + ((*i)[1].matched ? " (chosen)" : ""));
    return texts;
  };
  const std::string chosen = " (chosen)";
  struct Case {
    std::string query;
    std::vector<std::string> teachers;
    bool classChosen;
  };
  // Only Anna Rossi has an activity, of 14 hours, hence 14/20; the other two show 0 before the
  // slash.
  const std::vector<std::string> plain = {"Bianchi Bruno · bruno.bianchi · 0/0 h",
                                          "Rossi Anna · anna.rossi · 14/20 h",
                                          "Rossi Zoe · zoe.rossi · 0/18 h"};
  const Case cases[] = {
      {"", plain, false},
      {"?teacher_id=" + idText(late.ID), {plain[0], plain[1], plain[2] + chosen}, false},
      {"?class_id=" + idText(c.ID), plain, true},
      // An id that names no teacher, or is no id, chooses nothing.
      {"?teacher_id=" + idText(late.ID + 100), plain, false},
      {"?teacher_id=" + idText(first.ID) + "x", plain, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    Answer page = send("GET", "/activities/add" + k.query);
    ASSERT_EQ(page.status, 200u) << page.body.substr(0, 200);
    EXPECT_EQ(teacherOptions(page.body), k.teachers);
    EXPECT_EQ(contains(page.body, "<option value=\"" + idText(c.ID) + "\" selected>2A</option>"),
              k.classChosen);
  }
  // Both pages link the form so.
  EXPECT_TRUE(contains(send("GET", "/teachers/" + idText(late.ID)).body,
                       "href=\"/activities/add?teacher_id=" + idText(late.ID) + "\""));
  EXPECT_TRUE(contains(send("GET", "/classes/" + idText(c.ID)).body,
                       "href=\"/activities/add?class_id=" + idText(c.ID) + "\""));
}

// The list's filters come from the address, so they work without script and a link
// keeps them.
TEST_F(AppActivities, TheListShowsTheActivitiesTheFiltersAskFor) {
  Teacher anna = teacher("Anna", "Bianchi"), carla = teacher("Carla", "Neri");
  Class a = schoolClass("1A"), b = schoolClass("2B");
  Subject math = subject("Math"), latin = subject("Latin");
  Activity annaMath = activity(anna.ID, a, math, 4), carlaLatin = activity(carla.ID, b, latin, 3),
           nobodyMath = activity(0, b, math, 2);
  struct Case {
    std::string query;
    std::vector<std::uint64_t> shown;
  };
  // teacher_id=0 asks for activities without a teacher, whereas an empty teacher_id asks for no
  // filter at all. Several filters narrow the list together: class 2B and Math leave only the
  // activity nobody teaches.
  const Case cases[] = {
      {"", {annaMath.ID, carlaLatin.ID, nobodyMath.ID}},
      {"?class_id=" + idText(b.ID), {carlaLatin.ID, nobodyMath.ID}},
      {"?subject_id=" + idText(math.ID), {annaMath.ID, nobodyMath.ID}},
      {"?teacher_id=" + idText(carla.ID), {carlaLatin.ID}},
      {"?teacher_id=0", {nobodyMath.ID}},
      {"?class_id=" + idText(b.ID) + "&subject_id=" + idText(math.ID) + "&teacher_id=",
       {nobodyMath.ID}},
      // An empty choice is none; one that names nothing shows nothing.
      {"?class_id=&subject_id=&teacher_id=", {annaMath.ID, carlaLatin.ID, nobodyMath.ID}},
      {"?class_id=" + idText(b.ID + 100), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Answer page = send("GET", "/activities" + c.query);
    ASSERT_EQ(page.status, 200u) << page.body.substr(0, 200);
    std::vector<std::uint64_t> shown;
    std::regex change(R"re(href="/activities/(\d+)/update")re");
    for (std::sregex_iterator i(page.body.begin(), page.body.end(), change), end; i != end; ++i)
      shown.push_back(std::stoull((*i)[1]));
    // Sorted because this test is about which activities appear, not their order. The expected
    // lists are in order of creation, which is ascending by id.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.shown);
  }
  // One activity is shown here, yet the link must count all three.
  Answer filtered = send("GET", "/activities?teacher_id=0");
  EXPECT_TRUE(contains(filtered.body, "<option value=\"0\" selected>Without a teacher</option>"));
  EXPECT_TRUE(contains(filtered.body, "Show all 3"));
}

// An activity whose teacher, class and subject were deleted since: its form says so
// and asks for new ones, the teacher's page marks it, and it can be given to a
// living teacher or deleted.
TEST_F(AppActivities, AnActivityLeftByDeletedRecordsIsMarkedAndCanBeMended) {
  Teacher gone = teacher("Anna", "Bianchi");
  Teacher t = teacher("Luca", "Verdi");
  Class c = schoolClass("1A");
  Class oldClass = schoolClass("Old");
  Subject s = subject("Math");
  Subject oldSubject = subject("Latin");
  // Loses teacher, class and subject below, while the next activity loses only its class, so the
  // form can be held to marking each missing record separately.
  Activity left = activity(gone.ID, oldClass, oldSubject, 4);
  Activity taught = activity(t.ID, oldClass, s, 2);
  ASSERT_FALSE(db_.Delete(gone).Err());
  ASSERT_FALSE(db_.Delete(oldClass).Err());
  ASSERT_FALSE(db_.Delete(oldSubject).Err());

  auto form = send("GET", "/activities/" + idText(left.ID) + "/update");
  ASSERT_EQ(form.status, 200u) << form.body.substr(0, 300);
  for (const char* note : {"The activity's class was deleted: choose another.",
                           "The activity's subject was deleted: choose another.",
                           "The activity's teacher was deleted: choose another, or"}) {
    EXPECT_TRUE(contains(form.body, note)) << note;
  }
  EXPECT_TRUE(contains(form.body, "<option value=\"\" selected>Choose a teacher</option>"));
  // The [^>]* keeps the match inside one tag, so a "required" on some other field does not count.
  // With the empty option selected, a browser then refuses to submit until a teacher is picked.
  EXPECT_TRUE(std::regex_search(form.body, std::regex("name=\"teacher_id\"[^>]* required")));
  // Only what is gone is marked: this one lost its class alone.
  auto other = send("GET", "/activities/" + idText(taught.ID) + "/update");
  EXPECT_EQ(count(other.body, "was deleted"), 1);
  EXPECT_TRUE(contains(other.body, "The activity's class was deleted"));
  EXPECT_FALSE(contains(other.body, "Choose a teacher"));

  auto page = send("GET", "/teachers/" + idText(t.ID));
  // The living teacher has only the second activity at this point, whose class is gone but whose
  // subject is not.
  EXPECT_EQ(count(page.body, "deleted class"), 1);
  EXPECT_EQ(count(page.body, "deleted subject"), 0);

  expectRedirectToList(trySend("POST", "/activities/" + idText(left.ID) + "/update",
                               "class_id=" + idText(c.ID) + "&teacher_id=" + idText(t.ID) +
                                   "&subject_id=" + idText(s.ID) + "&Hours=4"));
  // The mended activity's 4 hours join the 2 already there, giving 6. The filter leaves out the
  // deleted teacher's row.
  EXPECT_EQ(column("SELECT CONCAT(id, '|', curr_hours) FROM teachers WHERE deleted_at IS NULL"),
            std::vector<std::string>{pair(t.ID, 6)});
  // This activity still points to the deleted class, which must not stop its deletion; the teacher
  // goes from 6 hours to 4.
  auto deleted = trySend("DELETE", "/activities/" + idText(taught.ID) + "/delete", "");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200u) << deleted->body;
  EXPECT_EQ(column("SELECT CONCAT(id, '|', curr_hours) FROM teachers WHERE deleted_at IS NULL"),
            std::vector<std::string>{pair(t.ID, 4)});
}

TEST_F(AppActivities, ListShowsEachActivityAndNamesAsText) {
  // This name and the subject's contain markup, which the list has to show as text. Below, the raw
  // tags must be absent and the escaped name present, so a page that merely dropped the name would
  // fail too.
  Teacher t = teacher("<img src=x onerror=alert(1)>", "Bianchi");
  Teacher gone = teacher("Luca", "Verdi");
  Class c = schoolClass("1A");
  Subject s = subject("<script>alert(1)</script>");
  activity(t.ID, c, s, 4);
  Activity orphan = activity(gone.ID, c, s, 3);
  ASSERT_FALSE(db_.Delete(gone).Err());
  activity(0, c, s, 2);
  Activity removed = activity(0, c, s, 1);
  ASSERT_FALSE(db_.Delete(removed).Err());
  auto list = trySend("GET", "/activities");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200u) << list->body.substr(0, 200);
  const std::string& b = list->body;
  EXPECT_EQ(b.find("<img src=x"), std::string::npos);
  EXPECT_EQ(b.find("<script>alert"), std::string::npos);
  EXPECT_NE(b.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // Counts the taught activity, the one whose teacher was deleted and the one without a teacher;
  // the removed fourth is left out and has no link either.
  EXPECT_NE(b.find("3 activities"), std::string::npos);
  // The activity whose teacher was deleted says so; the one without a teacher too.
  EXPECT_EQ(count(b, "deleted teacher"), 1);
  EXPECT_EQ(count(b, "no teacher"), 1);
  EXPECT_NE(b.find("/activities/" + idText(orphan.ID) + "/update"), std::string::npos);
  EXPECT_EQ(b.find("/activities/" + idText(removed.ID) + "/update"), std::string::npos);
}

}  // namespace
}  // namespace zeltra::testing
