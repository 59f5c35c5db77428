// The dashboard and the school pages of the real server, over HTTP, against the
// test database: the counts, the reload of hours and issues, and the school form.
#include "http/app/page_fixture.hpp"

namespace zeltra::testing {
namespace {

using orm::Activity;
using orm::Class;
using orm::Issue;
using orm::School;
using orm::Subject;
using orm::Teacher;

class AppDashboard : public PageTest {
 protected:
  Issue issue(std::uint64_t teacherID, std::string description) {
    Issue i;
    i.TeacherID = teacherID;
    i.Description = std::move(description);
    i.Type = 3;
    return make(std::move(i));
  }
  std::vector<std::string> liveIssues() {
    return column("SELECT description FROM issues WHERE deleted_at IS NULL ORDER BY id");
  }
};

// The number a count shows, as the page writes it before the record kind, in the
// singular or the plural.
std::string countOf(const std::string& page, const std::string& one, const std::string& many) {
  for (const std::string& label : {one, many}) {
    std::string tail = "</span> <span class=\"stat-label\">" + label + "</span>";
    auto end = page.find(tail);
    if (end == std::string::npos) continue;
    auto start = page.rfind('>', end) + 1;
    return page.substr(start, end - start);
  }
  return "?";
}

TEST_F(AppDashboard, CountsSkipDeletedRecords) {
  // Teachers, classes, subjects and activities, as each page shows them.
  auto counts = [&](const std::string& target) {
    auto page = trySend("GET", target);
    EXPECT_TRUE(page);
    EXPECT_EQ(page->status, 200u) << page->body.substr(0, 200);
    const std::string& b = page->body;
    return std::vector<std::string>{
        countOf(b, "teacher", "teachers"), countOf(b, "class", "classes"),
        countOf(b, "subject", "subjects"), countOf(b, "activity", "activities")};
  };
  for (std::string target : {"/", "/school/1"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(counts(target), (std::vector<std::string>{"0", "0", "0", "0"}));
  }
  Teacher t1 = teacher("Anna", "Bianchi"), t2 = teacher("Carla", "Neri");
  Teacher t3 = teacher("Luca", "Verdi");
  Class c = schoolClass("1A"), gone = schoolClass("2B");
  Subject s = subject("Math");
  activity(t1.ID, c, s, 4);
  Activity removed = activity(0, c, s, 2);
  ASSERT_FALSE(db_.Delete(t3).Err());
  ASSERT_FALSE(db_.Delete(gone).Err());
  ASSERT_FALSE(db_.Delete(removed).Err());
  for (std::string target : {"/", "/school/1"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(counts(target), (std::vector<std::string>{"2", "1", "1", "1"}));
  }
  // Any method reaches both pages.
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    auto page = trySend(method, "/", "");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u);
  }
}

// The figures of the teachers' hours, each a link to where the overview lists them.
TEST_F(AppDashboard, HoursFiguresFollowTheRows) {
  struct Figure {
    std::string one, many, link;
  };
  const Figure figures[] = {
      {"teacher over contract", "teachers over contract", "/workload#teachers-heading"},
      {"teacher under contract", "teachers under contract", "/workload#teachers-heading"},
      {"teacher without contract hours", "teachers without contract hours",
       "/workload#no-contract-heading"},
      {"activity without a teacher", "activities without a teacher",
       "/workload#unassigned-heading"},
  };
  auto shown = [&] {
    auto page = trySend("GET", "/");
    EXPECT_TRUE(page);
    EXPECT_EQ(page->status, 200u) << page->body.substr(0, 200);
    std::vector<std::string> numbers;
    for (const auto& f : figures) {
      numbers.push_back(countOf(page->body, f.one, f.many));
      EXPECT_TRUE(contains(page->body, "href=\"" + f.link + "\"")) << f.link;
    }
    return numbers;
  };
  EXPECT_EQ(shown(), (std::vector<std::string>{"0", "0", "0", "0"}));

  WorkloadSchool w = workloadSchool();
  EXPECT_EQ(shown(), (std::vector<std::string>{"1", "1", "2", "1"}));
  // A deleted teacher counts no more, and leaves an activity without a teacher; a
  // deleted activity counts nowhere.
  ASSERT_FALSE(db_.Delete(w.unset).Err());
  ASSERT_FALSE(db_.Delete(w.unassigned).Err());
  EXPECT_EQ(shown(), (std::vector<std::string>{"1", "1", "1", "1"}));
  // Contract hours entered later take the teacher out of the count.
  ASSERT_FALSE(db_.Exec("UPDATE teachers SET hours = 2 WHERE id = ?", w.unsetIdle.ID).Err());
  EXPECT_EQ(shown(), (std::vector<std::string>{"1", "2", "0", "1"}));
}

// Only a school without teachers, classes and subjects is shown its next step: the
// imports, each a link to the form on its list page.
TEST_F(AppDashboard, AnEmptySchoolIsShownTheImports) {
  const std::string lists[] = {"teachers", "classes", "subjects"};
  struct Case {
    std::string stored;
    bool nextStep;
  };
  const Case cases[] = {{"", true}, {"teacher", false}, {"class", false}, {"subject", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.empty() ? "nothing stored" : c.stored);
    SetUp();
    if (c.stored == "teacher") teacher("Anna", "Bianchi");
    if (c.stored == "class") schoolClass("1A");
    if (c.stored == "subject") subject("Math");
    auto page = trySend("GET", "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(contains(page->body, "Import the timetable tool's lists"), c.nextStep);
    for (const std::string& list : lists)
      EXPECT_EQ(contains(page->body, "href=\"/" + list + "#import-" + list + "\""), c.nextStep);
    // The reload stays on the page.
    EXPECT_TRUE(contains(page->body, "action=\"/?reload_issues=true\""));
  }
  for (const std::string& list : lists) {
    auto page = trySend("GET", "/" + list);
    ASSERT_TRUE(page);
    EXPECT_TRUE(contains(page->body, "id=\"import-" + list + "\"")) << list;
  }
}

TEST_F(AppDashboard, OnlyTheFirstValueExactlyTrueReloads) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  activity(t.ID, c, s, 4);
  issue(t.ID, "too many hours");
  struct Case {
    std::string query;
    bool reloads;
    std::string headers;  // what a browser says of where the request comes from
  };
  const Case cases[] = {
      {"", false, ""},
      {"?reload_issues=TRUE", false, ""},
      {"?reload_issues=1", false, ""},
      {"?reload_issues=", false, ""},
      {"?reload_issues", false, ""},
      {"?reload_issues=false&reload_issues=true", false, ""},
      {"?other=true", false, ""},
      {"?reload_issues=true&reload_issues=false", true, ""},
      // A link on another site's page shows the dashboard and changes nothing.
      {"?reload_issues=true", false, "Sec-Fetch-Site: cross-site\r\n"},
      {"?reload_issues=true", false, "Sec-Fetch-Site: same-site\r\n"},
      {"?reload_issues=true", true, "Sec-Fetch-Site: same-origin\r\n"},
      {"?reload_issues=true", true, "Sec-Fetch-Site: none\r\n"},
  };
  int reloads = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query + " " + k.headers);
    // Hours that only a reload puts right.
    ASSERT_FALSE(db_.Exec("UPDATE teachers SET curr_hours = 99").Err());
    ASSERT_FALSE(db_.Exec("UPDATE issues SET deleted_at = NULL").Err());
    auto answer = Exchange(Request("GET", "/" + k.query, CookieHeader(LoginCookie()) + k.headers));
    ASSERT_TRUE(answer);
    reloads += k.reloads ? 1 : 0;
    if (k.reloads) {
      EXPECT_EQ(answer->status, 303u);
      EXPECT_EQ(answer->Get("location"), "/");
      EXPECT_TRUE(server_.WaitForLog("Reloading issues..."));
    } else {
      EXPECT_EQ(answer->status, 200u);
      EXPECT_NE(answer->body.find("too many hours"), std::string::npos);
    }
    EXPECT_EQ(column("SELECT curr_hours FROM teachers"),
              std::vector<std::string>{k.reloads ? "4" : "99"});
    EXPECT_EQ(liveIssues().size(), k.reloads ? 0u : 1u);
  }
  // Only the reloads wrote their line.
  auto messages = server_.ProcessMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Reloading issues..."), reloads);
}

TEST_F(AppDashboard, ReloadDeletesOnlyTheIssuesOfStoredTeachers) {
  Teacher t = teacher("Anna", "Bianchi"), idle = teacher("Carla", "Neri", 0);
  Teacher gone = teacher("Luca", "Verdi");
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  activity(t.ID, c, s, 4);
  activity(t.ID, c, s, 2);
  issue(t.ID, "of a teacher");
  issue(gone.ID, "of a deleted teacher");
  issue(0, "of no teacher");
  issue(idle.ID, "of a teacher without activities");
  ASSERT_FALSE(db_.Delete(gone).Err());
  ASSERT_FALSE(db_.Exec("UPDATE teachers SET curr_hours = 7").Err());

  // The dashboard lists every issue, each with its teacher where there is one.
  auto page = trySend("GET", "/");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200u);
  EXPECT_NE(page->body.find("href=\"/teachers/" + idText(t.ID) + "\">Bianchi Anna</a>"),
            std::string::npos);
  EXPECT_NE(page->body.find("of no teacher"), std::string::npos);

  // The button posts; the reload takes any method.
  auto answer = trySend("POST", "/?reload_issues=true", "");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 303u);
  EXPECT_EQ(answer->Get("location"), "/");
  EXPECT_EQ(answer->body, "");
  EXPECT_EQ(liveIssues(), (std::vector<std::string>{"of a deleted teacher", "of no teacher"}));
  // Every stored teacher recomputed; the deleted one left alone.
  EXPECT_EQ(column("SELECT CONCAT(id, '|', curr_hours) FROM teachers ORDER BY id"),
            (std::vector<std::string>{idText(t.ID) + "|6", idText(idle.ID) + "|0",
                                      idText(gone.ID) + "|7"}));
}

TEST_F(AppDashboard, SchoolFormCreatesSchoolOneAndThenChangesIt) {
  const std::string row =
      "SELECT CONCAT_WS('|', id, name, address, domain) FROM schools ORDER BY id";
  // A missing school shows empty, on the page and the form.
  for (std::string target : {"/school/1", "/school/1/update", "/school/x"}) {
    auto page = trySend("GET", target);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u) << target << page->body.substr(0, 200);
  }
  struct Case {
    std::string target;
    std::string form;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"/school/1/update",
       "Name=Liceo+Galilei&address=Via+Roma+1&DOMAIN=galilei.example.org",
       {"1|Liceo Galilei|Via Roma 1|galilei.example.org"}},
      // An empty field keeps what is stored.
      {"/school/1/update",
       "Name=&Address=Via+Po+2",
       {"1|Liceo Galilei|Via Po 2|galilei.example.org"}},
      // Another id that has no school creates one more, and still goes to school 1.
      {"/school/7/update",
       "Name=Second",
       {"1|Liceo Galilei|Via Po 2|galilei.example.org", "2|Second||"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.target + " " + k.form);
    auto answer = trySend("POST", k.target, k.form);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 303u) << answer->body.substr(0, 200);
    EXPECT_EQ(answer->Get("location"), "/school/1");
    EXPECT_EQ(column(row), k.after);
  }
  auto page = trySend("GET", "/school/1");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Liceo Galilei"), std::string::npos);
  EXPECT_NE(page->body.find("Via Po 2"), std::string::npos);

  // A field that School does not have saves nothing.
  auto bad = trySend("POST", "/school/1/update", "Name=Changed&Principal=Rossi");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 500u);
  EXPECT_EQ(bad->body.rfind("PANIC: schema: invalid path \"Principal\"", 0), 0u);
  EXPECT_EQ(column(row).front(), "1|Liceo Galilei|Via Po 2|galilei.example.org");
  // Only GET and POST reach the form.
  auto put = trySend("PUT", "/school/1/update", "Name=Changed");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 404u);
}

}  // namespace
}  // namespace zeltra::testing
