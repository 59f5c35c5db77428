// The class pages of the real server, over HTTP, against the test database: what
// each answers and what it leaves in the tables.
#include <algorithm>
#include <utility>

#include "http/app/page_fixture.hpp"

namespace zeltra::testing {
namespace {

using orm::Class;
using orm::Teacher;

// Drives the class pages through send() and then reads the tables back with column(), so a test
// can check both the answer and the rows it leaves. Starting rows are stored directly with helpers
// such as schoolClass() and link(), which lets a test begin from a state the forms refuse, such as
// a coordinator who is deleted. roles() gives a class's row as one text and pair() gives one
// teacher-class link as text, to compare with classLinks().
class AppClasses : public PageTest {
 protected:
  // Reads the row anew by c.ID and ignores the other members of c, so it shows what a request
  // stored. A class with coordinator 7 and no minuter gives "1A|7|0". A soft-deleted class still
  // gives its text, as the query does not look at deleted_at; no row at all gives "". CONCAT_WS
  // skips NULL, so a NULL role would shorten the text and not appear as 0.
  std::string roles(const Class& c) {
    auto row = column(
        "SELECT CONCAT_WS('|', name, coordinator_id, minuter_id) FROM classes "
        "WHERE id = " +
        idText(c.ID));
    return row.empty() ? "" : row[0];
  }
};

// Teacher first, then class: teacher 7 in class 3 is "7|3". The order has to match the rows of
// classLinks(), which are compared as plain text.
std::string pair(const Teacher& t, const Class& c) {
  return idText(t.ID) + "|" + idText(c.ID);
}

// The options of the <select> named `name` of a form page.
std::string selectNamed(const std::string& page, const std::string& name) {
  // The closing quote is part of the search, so a longer field name that starts the same way does
  // not match. The result begins at the name attribute, inside the opening tag, and is empty when
  // there is no such field. Without a "</select>" after it, the result runs to the end of the
  // page.
  auto from = page.find("name=\"" + name + "\"");
  if (from == std::string::npos) return {};
  return page.substr(from, page.find("</select>", from) - from);
}

TEST_F(AppClasses, ListIsSortedByLowerCasedNameWithEachClassesTeachers) {
  auto empty = send("GET", "/classes");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_TRUE(contains(empty.body, "No classes yet")) << empty.body;

  // Stored in an order that is not the expected one. The mixed case matters: by bytes "ALPHA2"
  // comes before "Alpha", since 'L' is less than 'l', while lower-cased "alpha" comes before
  // "alpha2".
  Class beta = schoolClass("beta"), alpha = schoolClass("Alpha"), alpha2 = schoolClass("ALPHA2");
  Teacher t = teacher("Anna", "Bianchi");
  link(t, beta);
  auto list = send("GET", "/classes");
  ASSERT_EQ(list.status, 200u) << list.body;
  EXPECT_EQ(list.Get("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(linkIDs(list.body, "/classes/"),
            (std::vector<std::uint64_t>{alpha.ID, alpha2.ID, beta.ID}));
  // One link was stored, so one teacher link may appear on the whole list, although three classes
  // are shown.
  EXPECT_EQ(linkIDs(list.body, "/teachers/"), std::vector<std::uint64_t>{t.ID});
  EXPECT_TRUE(contains(list.body, "3 classes"));
}

TEST_F(AppClasses, ClassPageNamesItsRolesAndSortsItsTeachers) {
  // "rossi" starts with a small letter on purpose: a sort by bytes would put it after "Verdi", a
  // lower-cased one puts it between the other two.
  Teacher rossi = teacher("Mario", "rossi"), bianchi = teacher("Anna", "Bianchi"),
          verdi = teacher("Carla", "Verdi");
  Class c = schoolClass("3B", verdi.ID, bianchi.ID);
  orm::Subject latin = subject("Latin"), maths = subject("Maths");
  // Linked in an order that differs from the sorted one, so that the page cannot pass by showing
  // the links as they were stored.
  for (Teacher* t : {&verdi, &rossi, &bianchi}) link(*t, c);
  ASSERT_FALSE(db_.For(rossi).Link(&Teacher::Subjects, latin).Err());
  ASSERT_FALSE(db_.For(rossi).Link(&Teacher::Subjects, maths).Err());

  auto page = send("GET", "/classes/" + idText(c.ID));
  ASSERT_EQ(page.status, 200u) << page.body;
  const std::string& b = page.body;
  // The roles first, then the teachers by lower-cased surname.
  auto list = b.find("id=\"teachers-heading\"");
  // Must stop the test here: substr() below throws when its start is npos.
  ASSERT_NE(list, std::string::npos);
  // Coordinator before minuter, which here is the reverse of the alphabet, so this part cannot be
  // mistaken for the sorted list.
  EXPECT_EQ(linkIDs(b.substr(0, list), "/teachers/"),
            (std::vector<std::uint64_t>{verdi.ID, bianchi.ID}));
  EXPECT_EQ(linkIDs(b.substr(list), "/teachers/"),
            (std::vector<std::uint64_t>{bianchi.ID, rossi.ID, verdi.ID}));
  EXPECT_TRUE(contains(b, ">Verdi Carla</a>"));
  EXPECT_TRUE(contains(b, ">Bianchi Anna</a>"));
  // Each teacher with every subject of theirs.
  EXPECT_EQ(linkIDs(b, "/subjects/"), (std::vector<std::uint64_t>{latin.ID, maths.ID}));
}

TEST_F(AppClasses, RoleOfATeacherWhoIsGoneIsMarkedAndItsChangeFailsWithNothingSaved) {
  Teacher gone = teacher("Luca", "Neri");
  ASSERT_FALSE(db_.Delete(gone).Err());
  struct Case {
    std::string name;
    std::uint64_t coordinator;
  };
  // One ID has a row marked as deleted, the other is 1000 past it and has none. Both have to look
  // the same on the page and fail the same way.
  const Case cases[] = {{"deleted teacher", gone.ID}, {"missing teacher", gone.ID + 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored without the form, which would refuse this coordinator. Each pass adds one more "1A",
    // so the checks below go by k.ID and not by name.
    Class k = schoolClass("1A", c.coordinator);
    auto page = send("GET", "/classes/" + idText(k.ID));
    ASSERT_EQ(page.status, 200u) << page.body;
    EXPECT_TRUE(contains(page.body,
                         "<dt>Coordinator</dt><dd><span class=\"badge badge-deleted\">deleted "
                         "teacher</span>"));
    EXPECT_TRUE(
        contains(page.body, "<dt>Takes the minutes</dt><dd><span class=\"muted\">none</span>"));
    EXPECT_TRUE(linkIDs(page.body, "/teachers/").empty());

    auto form = send("GET", "/classes/" + idText(k.ID) + "/update");
    EXPECT_EQ(form.status, 200u);
    // The form as it was, with a new name: the coordinator is not found, and the
    // class stays as it was.
    auto changed = send("POST", "/classes/" + idText(k.ID) + "/update",
                        "Name=1A+bis&coordinator_id=" + idText(c.coordinator) + "&minuter_id=0");
    EXPECT_EQ(changed.status, 500u);
    // rfind() from position 0 can only match at the start, so this asks whether the body begins
    // with kNotFound.
    EXPECT_EQ(changed.body.rfind(kNotFound, 0), 0u) << changed.body.substr(0, 80);
    // The old name shows that the rename was not kept on its own when the coordinator failed.
    EXPECT_EQ(roles(k), "1A|" + idText(c.coordinator) + "|0");
    EXPECT_TRUE(classLinks().empty());
  }
}

TEST_F(AppClasses, AddAndChangeLinkTheRolesAndOnlyAddLinks) {
  Teacher a = teacher("Anna", "Bianchi"), b = teacher("Bruno", "Rossi");
  const std::string both = "&coordinator_id=" + idText(a.ID) + "&minuter_id=" + idText(a.ID);
  auto added = send("POST", "/classes/add", "name=2C" + both);
  ASSERT_EQ(added.status, 303u) << added.body;
  auto ids = column("SELECT id FROM classes");
  // ids[0] is used from here on, so anything but one row has to end the test.
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(added.Get("location"), "/classes/" + ids[0]);
  EXPECT_EQ(added.body, "");
  Class c;
  // Loaded because pair() and roles() need c.ID, which the add request does not give to this code.
  ASSERT_FALSE(db_.First(c, ids[0]).Err());
  const std::string path = "/classes/" + ids[0] + "/update";

  struct Case {
    std::string step;
    std::string form;
    std::string roles;               // name|coordinator_id|minuter_id afterwards
    std::vector<std::string> links;  // teacher_classes afterwards
  };
  // The steps share one class and build on each other, so their order matters: "renamed" expects
  // 0|0 because "cleared" came before it. The links never shrink, not even when both roles are
  // cleared.
  const Case cases[] = {
      // The same teacher in both roles: one row.
      {"added", "", "2C|" + idText(a.ID) + "|" + idText(a.ID), {pair(a, c)}},
      {"saved again", "Name=2C" + both, "2C|" + idText(a.ID) + "|" + idText(a.ID), {pair(a, c)}},
      // Another coordinator: both stay linked.
      {"new coordinator",
       "coordinator_id=" + idText(b.ID),
       "2C|" + idText(b.ID) + "|" + idText(a.ID),
       {pair(a, c), pair(b, c)}},
      // Empty keeps the stored one; "0" clears and links nobody.
      {"empty values",
       "Name=2C&coordinator_id=&minuter_id=",
       "2C|" + idText(b.ID) + "|" + idText(a.ID),
       {pair(a, c), pair(b, c)}},
      {"cleared", "coordinator_id=0&minuter_id=0", "2C|0|0", {pair(a, c), pair(b, c)}},
      {"renamed", "NAME=2C+bis", "2C bis|0|0", {pair(a, c), pair(b, c)}},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.step);
    // The first step has no form: it checks what the add itself left, before any change is posted.
    if (!step.form.empty()) {
      auto answer = send("POST", path, step.form);
      EXPECT_EQ(answer.status, 303u) << answer.body.substr(0, 200);
      EXPECT_EQ(answer.Get("location"), "/classes/" + ids[0]);
    }
    EXPECT_EQ(roles(c), step.roles);
    // Both sides are sorted as text, since only the set of links matters. Text order puts "10|1"
    // before "9|1", so a list written by hand in ID order would not do.
    std::vector<std::string> expected = step.links;
    std::sort(expected.begin(), expected.end());
    auto stored = classLinks();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
  }
}

TEST_F(AppClasses, ChangeFormMarksTheCurrentChoicesAndLogsTheCoordinator) {
  Teacher a = teacher("Anna", "Bianchi"), b = teacher("Bruno", "Rossi");
  struct Case {
    std::uint64_t coordinator, minuter;
  };
  // Both roles, the minuter alone, and neither; 0 stands for no teacher.
  const Case cases[] = {{a.ID, b.ID}, {0, a.ID}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(idText(c.coordinator) + " " + idText(c.minuter));
    Class k = schoolClass("4D", c.coordinator, c.minuter);
    auto form = send("GET", "/classes/" + idText(k.ID) + "/update");
    ASSERT_EQ(form.status, 200u) << form.body;
    EXPECT_TRUE(contains(form.body, "action=\"/classes/" + idText(k.ID) + "/update\""));
    // Each field's options are cut out and checked alone, because every teacher is in both lists
    // and a mark in one could otherwise pass for a mark in the other.
    for (auto [name, chosen] :
         {std::pair{"coordinator_id", c.coordinator}, std::pair{"minuter_id", c.minuter}}) {
      std::string options = selectNamed(form.body, name);
      // "none" and every teacher, the current one (if any) marked.
      EXPECT_TRUE(contains(options, "<option value=\"0\">none</option>")) << options;
      std::size_t marked = 0;
      for (const Teacher* t : {&a, &b}) {
        // A chosen value of 0 equals no teacher's ID, so then every option has to be unmarked. The
        // text searched for ends in ">", so an option marked by mistake does not match its
        // unmarked form.
        bool isChosen = t->ID == chosen;
        std::string option =
            "<option value=\"" + idText(t->ID) + "\"" + (isChosen ? " selected" : "") + ">";
        EXPECT_TRUE(contains(options, option)) << name << ": " << options;
        marked += isChosen;
      }
      EXPECT_EQ(marked, chosen ? 1u : 0u);
      // Even when the stored role is 0, "none" carries no mark.
      EXPECT_FALSE(contains(options, "value=\"0\" selected"));
    }
    EXPECT_TRUE(server_.WaitForLog("Coordinator ID " + idText(c.coordinator)));
    auto messages = server_.ProcessMessages();
    // std::find compares whole messages, so "Coordinator ID 12" does not count as "Coordinator ID
    // 1".
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "Coordinator ID " + idText(c.coordinator)),
        messages.end());
  }
  // The add form offers every teacher and marks none.
  auto add = send("GET", "/classes/add");
  ASSERT_EQ(add.status, 200u) << add.body;
  EXPECT_TRUE(contains(add.body, "action=\"/classes/add\""));
  EXPECT_FALSE(contains(add.body, " selected"));
  EXPECT_TRUE(contains(add.body, ">Rossi Bruno · bruno.rossi · 0/18 h</option>"));
}

TEST_F(AppClasses, FormsThatDoNotDecodeFailAndCreateNothing) {
  Teacher t = teacher("Anna", "Bianchi");
  Class stored = schoolClass("1A", t.ID);
  const std::string kept = "1A|" + idText(t.ID) + "|0";
  // Each form has a valid name, so the second field alone can be the cause of the failure.
  const std::string cases[] = {
      "Name=5E&Bogus=1",
      "Name=5E&submit=Save",
      "Name=5E&CoordinatorID=" + idText(t.ID),  // reachable only as coordinator_id
      "Name=5E&coordinator_id=abc",
      "Name=5E&minuter_id=x1",
      "Name=5E&coordinator_id=-1",
      "Name=5E&coordinator_id=1.5",
  };
  for (const auto& form : cases) {
    // The first target is spelled as a std::string because the elements of a braced list in a for
    // loop must have one type.
    for (std::string target :
         {std::string("/classes/add"), "/classes/" + idText(stored.ID) + "/update"}) {
      SCOPED_TRACE(target + " " + form);
      auto answer = send("POST", target, form);
      EXPECT_EQ(answer.status, 500u);
      // The prefix tells a form that did not decode from one that failed later, such as on a
      // coordinator who is not found.
      EXPECT_EQ(answer.body.rfind("PANIC: schema: ", 0), 0u) << answer.body.substr(0, 80);
      EXPECT_EQ(column("SELECT COUNT(*) FROM classes"), std::vector<std::string>{"1"});
      EXPECT_EQ(roles(stored), kept);
      EXPECT_TRUE(classLinks().empty());
    }
  }
  // A posted ID would name another class's row.
  Class other = schoolClass("9Z");
  for (std::string target :
       {std::string("/classes/add"), "/classes/" + idText(stored.ID) + "/update"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(send("POST", target, "Name=5E&ID=" + idText(other.ID)).status, 500u);
    EXPECT_EQ(roles(other), "9Z|0|0");
    EXPECT_EQ(roles(stored), kept);
  }
  // The two are stored and other: neither request added a third.
  EXPECT_EQ(column("SELECT COUNT(*) FROM classes"), std::vector<std::string>{"2"});
  // A coordinator who does not exist fails the add, and no class is created.
  auto added = send("POST", "/classes/add", "Name=5E&coordinator_id=" + idText(t.ID + 1000));
  EXPECT_EQ(added.status, 500u);
  EXPECT_EQ(column("SELECT name FROM classes WHERE name = '5E'"), std::vector<std::string>{});
}

TEST_F(AppClasses, FormsWriteOnlyTheClassesOwnRow) {
  Teacher t = teacher("Anna", "Bianchi");
  // Unlike the unknown fields of the test above, these nested ones decode and the form succeeds,
  // but they must not be stored. Teachers.0 names a real teacher and would rename her; Teachers.1
  // has no ID and would add one.
  const std::string form =
      "Name=5E&Coordinator.Name=New&Minuter.Surname=Other&Teachers.0.ID=" + idText(t.ID) +
      "&Teachers.0.Name=Renamed&Teachers.1.Name=Added";
  auto added = send("POST", "/classes/add", form);
  ASSERT_EQ(added.status, 303u) << added.body;
  auto ids = column("SELECT id FROM classes");
  ASSERT_EQ(ids.size(), 1u);
  auto changed = send("POST", "/classes/" + ids[0] + "/update", form);
  ASSERT_EQ(changed.status, 303u) << changed.body;
  // A single unchanged row rules out both a renamed teacher and an added one.
  EXPECT_EQ(column("SELECT CONCAT_WS('|', name, surname) FROM teachers"),
            std::vector<std::string>{"Anna|Bianchi"});
  EXPECT_TRUE(classLinks().empty());
}

TEST_F(AppClasses, DeleteIsSoftAndTwiceFails) {
  Teacher t = teacher("Anna", "Bianchi");
  Class gone = schoolClass("1A", t.ID), kept = schoolClass("1B");
  link(t, gone);
  const std::string path = "/classes/" + idText(gone.ID) + "/delete";
  // The path answers to DELETE and not to GET. The DELETE below succeeds, which also shows that
  // this GET deleted nothing, as a second delete fails.
  auto get = send("GET", path);
  EXPECT_EQ(get.status, 404u);

  auto answer = send("DELETE", path, "");
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(answer.Get("content-type"), "application/json");
  // The new location travels in the JSON body with status 200, not in a 303 as for the forms. The
  // final newline is part of the answer.
  EXPECT_EQ(answer.body, "{\"redirect_url\":\"/classes\"}\n");
  EXPECT_EQ(column("SELECT id FROM classes WHERE deleted_at IS NOT NULL"),
            std::vector<std::string>{idText(gone.ID)});
  // Deleting the class leaves its link row in place.
  EXPECT_EQ(classLinks(), std::vector<std::string>{pair(t, gone)});
  EXPECT_EQ(linkIDs(send("GET", "/classes").body, "/classes/"),
            std::vector<std::uint64_t>{kept.ID});
  // Each entry is a method and a path, split at the first space.
  for (std::string after : {"GET /classes/" + idText(gone.ID), std::string("DELETE ") + path}) {
    SCOPED_TRACE(after);
    auto space = after.find(' ');
    // DELETE is sent with an empty body and GET with none. The optional is written out because ""
    // and std::nullopt have no common type.
    auto again = send(after.substr(0, space), after.substr(space + 1),
                      after[0] == 'D' ? std::optional<std::string>("") : std::nullopt);
    EXPECT_EQ(again.status, 500u);
    EXPECT_EQ(again.body.rfind(kNotFound, 0), 0u);
  }
}

TEST_F(AppClasses, IdsThatAreNotNumbersFindNothingAndNeverReachTheDatabase) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A", t.ID);
  const std::string id = idText(c.ID);
  // Texts the database would read as this class's id, were they sent to it; each
  // carries a marker to look for in the server's log of statements.
  const std::string lookalikes[] = {id + "zqx", id + ";zqx", id + "%20OR%20'zqx'", "zqx" + id};
  struct Case {
    std::string method;
    std::string pattern;  // "{}" takes the path value
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"GET", "/classes/{}", std::nullopt},
      {"GET", "/classes/{}/update", std::nullopt},
      {"POST", "/classes/{}/update", "Name=X"},
      {"DELETE", "/classes/{}/delete", ""},
  };
  // With the output in a table, the statements can be counted by a query. The table is emptied
  // before logging starts, so old entries do not count. These settings hold for the whole database
  // server, so the checks up to the switch-off are EXPECTs: an ASSERT that failed would return
  // with the log still on.
  Exec(kPagesDatabase, "SET GLOBAL log_output = 'TABLE'");
  Exec(kPagesDatabase, "TRUNCATE mysql.general_log");
  Exec(kPagesDatabase, "SET GLOBAL general_log = 1");
  for (const auto& k : cases) {
    for (const auto& value : lookalikes) {
      std::string target = fill(k.pattern, value);
      SCOPED_TRACE(k.method + " " + target);
      auto answer = send(k.method, target, k.body);
      EXPECT_EQ(answer.status, 500u);
      EXPECT_EQ(answer.body.rfind(kNotFound, 0), 0u) << answer.body.substr(0, 80);
    }
  }
  // The import route takes only POST: a GET is a class page with the id "import".
  auto import = send("GET", "/classes/import");
  EXPECT_EQ(import.status, 500u);
  EXPECT_EQ(import.body.rfind(kNotFound, 0), 0u);
  // A number that finds nothing does reach the log, which shows that it is on.
  EXPECT_EQ(send("GET", "/classes/987654321").status, 500u);
  Exec(kPagesDatabase, "SET GLOBAL general_log = 0");
  // The counting query contains the marker in its own text, so statements that name general_log
  // are left out.
  EXPECT_EQ(column("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%zqx%' "
                   "AND argument NOT LIKE '%general_log%'"),
            std::vector<std::string>{"0"});
  // Without this count, the zero above could also mean that nothing was logged.
  EXPECT_NE(column("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%987654321%' "
                   "AND argument NOT LIKE '%general_log%'"),
            std::vector<std::string>{"0"});
  // The POST and DELETE requests above aimed at this class, so its name and its live row show that
  // none of them took effect.
  EXPECT_EQ(roles(c), "1A|" + idText(t.ID) + "|0");
  EXPECT_EQ(column("SELECT COUNT(*) FROM classes WHERE deleted_at IS NULL"),
            std::vector<std::string>{"1"});
  // White space around a number is allowed.
  EXPECT_EQ(send("GET", "/classes/%20" + id + "%20").status, 200u);
}

TEST_F(AppClasses, NamesWithMarkupAreShownAsText) {
  // Holds both kinds of quote as well as angle brackets, since each has its own escaped form: the
  // double quote becomes &#34; and the single one &#39;.
  const std::string hostile = "<b>\"5'A</b><script>alert(1)</script>";
  const std::string shown = "&lt;b&gt;&#34;5&#39;A&lt;/b&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
  Teacher t = teacher("<i>Anna</i>", "\"Bianchi\"");
  Class c = schoolClass(hostile, t.ID, t.ID);
  // The class list shows linked teachers, so the surname looked for on every page needs this link
  // to appear there.
  link(t, c);
  for (std::string target : {std::string("/classes"), "/classes/" + idText(c.ID),
                             "/classes/" + idText(c.ID) + "/update", std::string("/classes/add")}) {
    SCOPED_TRACE(target);
    auto page = send("GET", target);
    ASSERT_EQ(page.status, 200u) << page.body;
    // Searched with the text that follows the tag, so that a script element of the page itself
    // would not count.
    EXPECT_FALSE(contains(page.body, "<script>alert"));
    EXPECT_FALSE(contains(page.body, "<b>"));
    EXPECT_FALSE(contains(page.body, "<i>Anna"));
    EXPECT_TRUE(contains(page.body, "&#34;Bianchi&#34;"));
    // The add form offers teachers but has no class to name.
    if (target != "/classes/add") {
      EXPECT_TRUE(contains(page.body, shown));
    }
  }
}

}  // namespace
}  // namespace zeltra::testing
