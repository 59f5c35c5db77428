// The subject pages of the real server, over HTTP, against the test database: what
// each answers and what it leaves in the tables.
#include "http/app/page_fixture.hpp"

namespace zeltra::testing {
namespace {

using orm::Subject;
using orm::Teacher;

class AppSubjects : public PageTest {};

// The empty list is requested first, before any row exists, as it has a text of its own.
TEST_F(AppSubjects, ListIsSortedByLowerCasedNameWithEachSubjectsTeachers) {
  auto empty = send("GET", "/subjects");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_TRUE(contains(empty.body, "No subjects yet")) << empty.body;

  // Created in an order that differs from the expected one. Lower-cased, the names sort as art,
  // art2, history; by id history would come first, and by bytes "ART2" would come before "Art".
  Subject history = subject("history"), art = subject("Art"), art2 = subject("ART2");
  Teacher t = teacher("Anna", "Bianchi");
  link(t, history);
  auto list = send("GET", "/subjects");
  ASSERT_EQ(list.status, 200u) << list.body;
  EXPECT_EQ(linkIDs(list.body, "/subjects/"),
            (std::vector<std::uint64_t>{art.ID, art2.ID, history.ID}));
  // Just one subject has a teacher, so exactly one teacher link may appear on the whole page.
  EXPECT_EQ(linkIDs(list.body, "/teachers/"), std::vector<std::uint64_t>{t.ID});
  EXPECT_TRUE(contains(list.body, "3 subjects"));
}

TEST_F(AppSubjects, SubjectPageLinksItsTeachers) {
  Subject lonely = subject("Latin"), taught = subject("Maths");
  Teacher rossi = teacher("Mario", "Rossi"), bianchi = teacher("Anna", "Bianchi");
  link(rossi, taught);
  link(bianchi, taught);
  auto page = send("GET", "/subjects/" + idText(taught.ID));
  ASSERT_EQ(page.status, 200u) << page.body;
  auto ids = linkIDs(page.body, "/teachers/");
  // Compared as sets because the order of the teachers is left open here. A set would hide a
  // teacher listed twice, so the size is checked as well.
  EXPECT_EQ((std::set<std::uint64_t>(ids.begin(), ids.end())),
            (std::set<std::uint64_t>{rossi.ID, bianchi.ID}));
  EXPECT_EQ(ids.size(), 2u);
  // The surname comes first on the page, though the helper takes the first name first.
  EXPECT_TRUE(contains(page.body, ">Rossi Mario</a>"));

  auto empty = send("GET", "/subjects/" + idText(lonely.ID));
  ASSERT_EQ(empty.status, 200u) << empty.body;
  EXPECT_TRUE(linkIDs(empty.body, "/teachers/").empty());
  EXPECT_TRUE(contains(empty.body, "No teacher teaches this subject yet"));
}

TEST_F(AppSubjects, AddRedirectsAndChangeAnswersTheListInStoreOrder) {
  auto form = send("GET", "/subjects/add");
  ASSERT_EQ(form.status, 200u) << form.body;
  EXPECT_TRUE(contains(form.body, "action=\"/subjects/add\""));

  // The field is written in lower case here and as "Name" in the other forms; both spellings must
  // reach the same field.
  auto added = send("POST", "/subjects/add", "name=Physics");
  ASSERT_EQ(added.status, 303u) << added.body;
  auto ids = column("SELECT id FROM subjects");
  // Exactly one row, so ids[0] can only be the subject just added, and the redirect must point to
  // it.
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(added.Get("location"), "/subjects/" + ids[0]);
  Subject physics;
  // Loads the stored row to get its numeric id for the list comparisons below.
  ASSERT_FALSE(db_.First(physics, ids[0]).Err());
  // Added after Physics, so the order by id is Physics, chemistry, Art. Once Physics is renamed to
  // Zoology, the order by name is the exact reverse, and the two lists cannot be confused.
  Subject chemistry = subject("chemistry"), art = subject("Art");
  Teacher t = teacher("Anna", "Bianchi");
  link(t, art);

  const std::string path = "/subjects/" + ids[0] + "/update";
  auto change = send("GET", path);
  ASSERT_EQ(change.status, 200u) << change.body;
  EXPECT_TRUE(contains(change.body, "action=\"" + path + "\""));
  EXPECT_TRUE(contains(change.body, "value=\"Physics\""));

  // The answer is the list page itself, in store order and without the teachers.
  auto changed = send("POST", path, "Name=Zoology&DepartmentId=");
  ASSERT_EQ(changed.status, 200u) << changed.body;
  // No redirect, unlike adding: the list comes in the answer to the POST itself.
  EXPECT_EQ(changed.Get("location"), "");
  EXPECT_EQ(changed.Get("content-type"), "text/html; charset=utf-8");
  EXPECT_TRUE(contains(changed.body, "<h1>Subjects</h1>"));
  EXPECT_EQ(linkIDs(changed.body, "/subjects/"),
            (std::vector<std::uint64_t>{physics.ID, chemistry.ID, art.ID}));
  // Art does have a teacher by now, so the missing link comes from how this page is built, not
  // from missing data.
  EXPECT_TRUE(linkIDs(changed.body, "/teachers/").empty());
  EXPECT_TRUE(contains(changed.body, ">Zoology</a>"));
  EXPECT_EQ(column("SELECT name FROM subjects WHERE id = " + ids[0]),
            std::vector<std::string>{"Zoology"});
  // The list route itself sorts and shows the teachers.
  auto list = send("GET", "/subjects");
  // The same three subjects as above in reverse order, this time with the teacher link.
  EXPECT_EQ(linkIDs(list.body, "/subjects/"),
            (std::vector<std::uint64_t>{art.ID, chemistry.ID, physics.ID}));
  EXPECT_EQ(linkIDs(list.body, "/teachers/"), std::vector<std::uint64_t>{t.ID});
}

TEST_F(AppSubjects, FormsThatDoNotDecodeFailAndCreateNothing) {
  Subject stored = subject("Maths");
  // Two forms hold a field that the decoder does not know, one gives a plain value where Teachers
  // takes indexed entries, and two give a number field a letter or a negative number. Name is good
  // in each, so only the other field can cause the failure.
  const std::string cases[] = {
      "Name=Art&Bogus=1",        "Name=Art&submit=Save",  "Name=Art&Teachers=1",
      "Name=Art&DepartmentId=x", "Name=Art&TeacherID=-1",
  };
  for (const auto& form : cases) {
    // The first element is made a std::string explicitly, since the braced list needs one type for
    // both targets.
    for (std::string target :
         {std::string("/subjects/add"), "/subjects/" + idText(stored.ID) + "/update"}) {
      SCOPED_TRACE(target + " " + form);
      auto answer = send("POST", target, form);
      EXPECT_EQ(answer.status, 500u);
      // rfind with position 0 matches only at the start of the body, so this is a prefix test.
      EXPECT_EQ(answer.body.rfind("PANIC: schema: ", 0), 0u) << answer.body.substr(0, 80);
      // The single row shows that nothing was added and that the good Name=Art was not stored
      // either. CONCAT_WS leaves out NULL, so "Maths|0|0" also means that both ids are 0 and not
      // NULL.
      EXPECT_EQ(column("SELECT CONCAT_WS('|', name, department_id, teacher_id) FROM subjects"),
                std::vector<std::string>{"Maths|0|0"});
    }
  }
}

TEST_F(AppSubjects, FormsWriteOnlyTheSubjectsOwnRowAndNeverAnother) {
  Subject stored = subject("Maths"), other = subject("Art");
  Teacher t = teacher("Anna", "Bianchi");
  // Ordered by id, so the snapshots before and after can be compared element by element.
  const std::string row = "SELECT CONCAT_WS('|', id, name) FROM subjects ORDER BY id";
  const std::vector<std::string> before = column(row);
  for (std::string target :
       {std::string("/subjects/add"), "/subjects/" + idText(stored.ID) + "/update"}) {
    SCOPED_TRACE(target);
    // The id of another subject in the form must be refused on both routes, or saving could
    // overwrite that row.
    EXPECT_EQ(send("POST", target, "Name=Latin&ID=" + idText(other.ID)).status, 500u);
    EXPECT_EQ(column(row), before);
  }
  // Entry 0 aims at an existing teacher with a new name, entry 1 at a teacher that does not exist.
  // The form decodes and the subject is saved, but neither entry may reach the teachers table.
  const std::string form = "Name=Latin&Teachers.0.ID=" + idText(t.ID) +
                           "&Teachers.0.Name=Renamed&Teachers.1.Surname=Added";
  auto changed = send("POST", "/subjects/" + idText(stored.ID) + "/update", form);
  EXPECT_EQ(changed.status, 200u);
  auto added = send("POST", "/subjects/add", form);
  EXPECT_EQ(added.status, 303u);
  EXPECT_EQ(column("SELECT CONCAT_WS('|', name, surname) FROM teachers"),
            std::vector<std::string>{"Anna|Bianchi"});
  // No link existed before, so a count of 0 shows that the Teachers entries created none.
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_subjects"), std::vector<std::string>{"0"});
}

TEST_F(AppSubjects, DeleteIsSoftAndKeepsTheTeacherLinks) {
  Subject gone = subject("Latin"), kept = subject("Maths");
  Teacher t = teacher("Anna", "Bianchi");
  link(t, gone);
  const std::string path = "/subjects/" + idText(gone.ID) + "/delete";
  auto answer = send("DELETE", path, "");
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(answer.Get("content-type"), "application/json");
  EXPECT_EQ(answer.body, "{\"redirect_url\":\"/subjects\"}\n");
  // The row stays in the table with deleted_at set, and the other subject's stays NULL.
  EXPECT_EQ(column("SELECT id FROM subjects WHERE deleted_at IS NOT NULL"),
            std::vector<std::string>{idText(gone.ID)});
  // The link row must outlive the deletion of its subject.
  EXPECT_EQ(column("SELECT CONCAT(subject_id, '|', teacher_id) FROM teacher_subjects"),
            std::vector<std::string>{idText(gone.ID) + "|" + idText(t.ID)});
  EXPECT_EQ(linkIDs(send("GET", "/subjects").body, "/subjects/"),
            std::vector<std::uint64_t>{kept.ID});
  struct Case {
    std::string method, target;
  };
  // A deleted subject must look the same as one that does not exist, also to a second DELETE.
  const Case after[] = {{"GET", "/subjects/" + idText(gone.ID)},
                        {"GET", "/subjects/" + idText(gone.ID) + "/update"},
                        {"DELETE", path}};
  for (const auto& c : after) {
    SCOPED_TRACE(c.method + " " + c.target);
    // GET goes without a body, DELETE with an empty one, as in the first request.
    auto again =
        send(c.method, c.target, c.method == "GET" ? std::nullopt : std::optional<std::string>(""));
    EXPECT_EQ(again.status, 500u);
    EXPECT_EQ(again.body.rfind(kNotFound, 0), 0u);
  }
}

TEST_F(AppSubjects, IdsThatAreNotNumbersFindNothing) {
  Subject s = subject("Maths");
  const std::string id = idText(s.ID);
  // Most of these contain the real id, so a lenient conversion would find the subject: for id 7,
  // "7abc" may be read as 7. The one with OR decodes to a condition that would hold for every row
  // if it became part of the query.
  const std::string lookalikes[] = {id + "abc", id + ";", id + ".0", id + "%20OR%201=1",
                                    "0x" + id,  "-" + id, "import"};
  struct Case {
    std::string method;
    std::string pattern;
    std::optional<std::string> body;
  };
  // The update form is valid in itself, so only the id can make that request fail.
  const Case cases[] = {
      {"GET", "/subjects/{}", std::nullopt},
      {"GET", "/subjects/{}/update", std::nullopt},
      {"POST", "/subjects/{}/update", "Name=X"},
      {"DELETE", "/subjects/{}/delete", ""},
  };
  for (const auto& c : cases) {
    for (const auto& value : lookalikes) {
      std::string target = fill(c.pattern, value);
      SCOPED_TRACE(c.method + " " + target);
      auto answer = send(c.method, target, c.body);
      EXPECT_EQ(answer.status, 500u);
      EXPECT_EQ(answer.body.rfind(kNotFound, 0), 0u) << answer.body.substr(0, 80);
    }
  }
  // Checked once after all requests: the name is unchanged and deleted_at is still NULL (1), so no
  // update or delete got through.
  EXPECT_EQ(column("SELECT CONCAT_WS('|', name, deleted_at IS NULL) FROM subjects"),
            std::vector<std::string>{"Maths|1"});
}

TEST_F(AppSubjects, NamesWithMarkupAreShownAsText) {
  // Holds both kinds of quote and two sorts of tag, so each character that needs escaping in text
  // or in an attribute occurs.
  const std::string hostile = "<b>\"Art'</b><script>alert(1)</script>";
  // The quotes are expected as the numeric forms &#34; and &#39;; a named form such as &quot;
  // would fail the comparison.
  const std::string shown = "&lt;b&gt;&#34;Art&#39;&lt;/b&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
  Subject s = subject(hostile);
  Teacher t = teacher("<i>Anna</i>", "Bianchi");
  link(t, s);
  // The update page puts the name into the value attribute, where a bare double quote would end it
  // early.
  for (std::string target : {std::string("/subjects"), "/subjects/" + idText(s.ID),
                             "/subjects/" + idText(s.ID) + "/update"}) {
    SCOPED_TRACE(target);
    auto page = send("GET", target);
    ASSERT_EQ(page.status, 200u) << page.body;
    EXPECT_FALSE(contains(page.body, "<script>alert"));
    EXPECT_FALSE(contains(page.body, "<b>"));
    EXPECT_FALSE(contains(page.body, "<i>Anna"));
    // The checks above would also pass if the name were dropped; this one proves that it is shown,
    // in escaped form.
    EXPECT_TRUE(contains(page.body, shown));
  }
}

}  // namespace
}  // namespace zeltra::testing
