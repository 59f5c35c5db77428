// The teacher pages and the teacher link requests of the real server, over HTTP,
// against the test database: what each answers and what it leaves in the tables.
#include "http/app/page_fixture.hpp"
#include "support/known_digests.hpp"

namespace zeltra::testing {
namespace {

using orm::Activity;
using orm::Class;
using orm::Subject;
using orm::Teacher;

// The shared page fixture, with the teacher pages' spelling: an activity by its
// teacher, and requests whose body is JSON unless `type` says else and whose missing
// answer is for the test to check.
class AppTeachers : public PageTest {
 protected:
  // Declaring this name hides every `activity` of the base inside this class, so the tests here
  // can only pass a whole teacher, whose ID is handed on.
  Activity activity(const Teacher& t, const Class& c, const Subject& s, std::int64_t hours) {
    return PageTest::activity(t.ID, c, s, hours);
  }

  // The default body is no body at all, which differs from the empty string the DELETE tests pass.
  // The result may be empty, so each caller checks it with ASSERT_TRUE before reading the status
  // or body.
  static std::optional<Answer> send(std::string_view method, const std::string& target,
                                    std::optional<std::string> body = {},
                                    std::string_view type = "application/json") {
    return trySend(method, target, std::move(body), type);
  }
};

// The ids of the "/<list>/<id>" links of a page, in the order they first appear
// (a page may link one record several times in a row).
std::vector<std::uint64_t> linksTo(const std::string& page, const std::string& list) {
  return linkIDs(page, "/" + list + "/");
}

// The ids come in page order, so comparing the whole vector checks the sorting as well as which
// teachers are shown.
std::vector<std::uint64_t> teacherLinks(const std::string& page) {
  return linksTo(page, "teachers");
}

// Where `text` first stands in the page's list of activities.
std::size_t position(const std::string& page, const std::string& text) {
  // The search starts at the heading because the same text may stand earlier in the page. If the
  // heading is missing, the start is npos and nothing is found, so both sides of an order check
  // are npos and the less-than fails.
  return page.find(text, page.find("id=\"activities-heading\""));
}

TEST_F(AppTeachers, TeacherPageShowsItsThreeLists) {
  Teacher t = teacher("Anna", "Bianchi");
  // The names are chosen so that case matters. By raw bytes "2C" comes before "2b", since capitals
  // precede small letters, but lower-cased the order is 1a, 2b, 2c. They are also created in
  // another order than either.
  Class c1 = schoolClass("2C"), c2 = schoolClass("1A"), c3 = schoolClass("2b");
  Subject s = subject("Maths");
  activity(t, c1, s, 4);
  activity(t, c2, s, 6);
  activity(t, c3, s, 2);
  auto page = send("GET", "/teachers/" + std::to_string(t.ID));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200u) << page->body;
  EXPECT_EQ(page->Get("content-type"), "text/html; charset=utf-8");
  const std::string& b = page->body;
  // Classes by lower-cased name; activities by hours, most first.
  EXPECT_EQ(linksTo(b, "classes"), (std::vector<std::uint64_t>{c2.ID, c3.ID, c1.ID}));
  EXPECT_EQ(linksTo(b, "subjects"), std::vector<std::uint64_t>{s.ID});
  // The hours are 6 for 1A, 4 for 2C and 2 for 2b. That puts 2C before 2b, the reverse of the
  // class list, so sorting the activities by class name would fail here.
  EXPECT_LT(position(b, "1A Maths"), position(b, "2C Maths"));
  EXPECT_LT(position(b, "2C Maths"), position(b, "2b Maths"));
}

// The list's filter by how the hours stand comes from the address, so it works without
// script and a link keeps it.
TEST_F(AppTeachers, TheListFiltersByHowTheHoursStand) {
  // The last argument is the contract hours, set against the activity hours given below: 3 of 2 is
  // over, 0 of 20 is under, 3 of 3 is full. The fourth teacher has 1 hour against a contract of 0
  // and must count as "none", not as "over".
  Teacher over = teacher("A", "Over", 2), under = teacher("B", "Under", 20),
          full = teacher("C", "Full", 3), none = teacher("D", "None", 0);
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  activity(over, c, s, 3);
  activity(full, c, s, 3);
  activity(none, c, s, 1);
  struct Case {
    std::string query;
    std::vector<std::uint64_t> shown;
  };
  // An absent filter and an empty one both show everybody, while an unknown word shows nobody
  // instead of falling back to the full list. The full lists are in surname order: Full, None,
  // Over, Under.
  const Case cases[] = {
      {"", {full.ID, none.ID, over.ID, under.ID}},
      {"?workload=over", {over.ID}},
      {"?workload=under", {under.ID}},
      {"?workload=full", {full.ID}},
      {"?workload=none", {none.ID}},
      {"?workload=", {full.ID, none.ID, over.ID, under.ID}},
      {"?workload=bogus", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    auto list = send("GET", "/teachers" + k.query);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200u) << list->body.substr(0, 200);
    EXPECT_EQ(teacherLinks(list->body), k.shown);
  }
  EXPECT_TRUE(contains(send("GET", "/teachers?workload=none")->body,
                       "<option value=\"none\" selected>No contract hours</option>"));
}

TEST_F(AppTeachers, ListIsSortedByLowerCasedSurnameBytes) {
  // Each surname tests one part of the order. By raw bytes "De Rossi" would precede "de Luca", but
  // lower-cased "de luca" comes first. "É" begins with byte 0xC3 in UTF-8, above "z" at 0x7A, so
  // Élan comes last, where an order that ignores accents would put it before Zeta.
  Teacher zeta = teacher("A", "Zeta"), elan = teacher("B", "Élan"),
          rossi = teacher("C", "De Rossi"), luca = teacher("D", "de Luca"),
          upper = teacher("E", "Bianchi"), lower = teacher("F", "bianchi");
  auto list = send("GET", "/teachers");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200u) << list->body;
  auto ids = teacherLinks(list->body);
  // This must stop the test on a wrong count, because the lines below index the first two ids and
  // step two past the beginning.
  ASSERT_EQ(ids.size(), 6u) << list->body;
  // The two bianchi in either order, then de luca, de rossi, zeta, and "é" after "z".
  EXPECT_EQ((std::set<std::uint64_t>{ids[0], ids[1]}),
            (std::set<std::uint64_t>{upper.ID, lower.ID}));
  EXPECT_EQ(std::vector<std::uint64_t>(ids.begin() + 2, ids.end()),
            (std::vector<std::uint64_t>{luca.ID, rossi.ID, zeta.ID, elan.ID}));
}

TEST_F(AppTeachers, ListShowsEachTeachersClassesAndSubjects) {
  Teacher t = teacher("Anna", "Bianchi");
  // The test makes no link itself: the class and subject named in the list come from creating this
  // activity.
  activity(t, schoolClass("4F"), subject("Latin"), 3);
  auto list = send("GET", "/teachers");
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find("4F"), std::string::npos);
  EXPECT_NE(list->body.find("Latin"), std::string::npos);
}

TEST_F(AppTeachers, AddAndChangeGenerateTheCredential) {
  auto added =
      send("POST", "/teachers/add", "Name=Mario&Surname=De+Rossi&Hours=18&TelephoneNumber=555",
           "application/x-www-form-urlencoded");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 303u) << added->body;
  // The test adds the only teacher, so the query needs no condition. The id comes back as text and
  // goes straight into the expected address.
  auto ids = column("SELECT id FROM teachers");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(added->Get("location"), "/teachers/" + ids[0]);
  const std::string username = "mario.derossi";
  const std::string row =
      "SELECT CONCAT_WS('|', name, surname, username, password, email, "
      "telephone_number, hours, curr_hours) FROM teachers";
  // The plus in the form decodes to a space, which the stored surname keeps and the username
  // drops: Mario and De Rossi give mario.derossi. The password column holds the digest of that
  // username, and the email is the username at the configured domain. The current hours start at
  // 0, apart from the 18 contract hours.
  EXPECT_EQ(column(row), std::vector<std::string>{"Mario|De Rossi|" + username + "|" +
                                                  testing::KnownDigest(username) + "|" + username +
                                                  "@" + std::string(config::Domain) + "|555|18|0"});

  // Only the surname changes, and the credential with it (a posted one fails the form).
  auto changed = send("POST", "/teachers/" + ids[0] + "/update", "Surname=Verdi",
                      "application/x-www-form-urlencoded");
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->status, 303u) << changed->body;
  EXPECT_EQ(changed->Get("location"), "/teachers/" + ids[0]);
  // Fields left out of the form keep their stored values, here the name, telephone number and
  // hours. The new username therefore joins the stored "Mario" with the posted "Verdi".
  EXPECT_EQ(column(row), std::vector<std::string>{
                             "Mario|Verdi|mario.verdi|" + testing::KnownDigest("mario.verdi") +
                             "|mario.verdi@" + std::string(config::Domain) + "|555|18|0"});
}

TEST_F(AppTeachers, FormsThatDoNotDecodeFailAndWriteNothing) {
  Teacher t = teacher("Anna", "Bianchi", 12);
  // There is no WHERE on purpose. One expected row shows both that a failed update changed nothing
  // and that a failed add inserted nothing.
  const std::string row = "SELECT CONCAT_WS('|', name, surname, hours) FROM teachers";
  struct Case {
    std::string form;
  };
  // One bad field is enough to refuse the whole form, even though the name and surname beside it
  // are good. The first two carry a field the form does not know, a submit button included. The
  // others carry numbers that do not fit: letters, a fraction, twenty digits (more than 64 bits
  // can hold) and a negative id.
  const Case cases[] = {
      {"Name=Mario&Surname=Rossi&Bogus=1"},
      {"Name=Mario&Surname=Rossi&submit=Save"},
      {"Name=Mario&Surname=Rossi&Hours=abc"},
      {"Name=Mario&Surname=Rossi&Hours=1.5"},
      {"Name=Mario&Surname=Rossi&Hours=99999999999999999999"},
      {"Name=Mario&Surname=Rossi&TheBossId=-1"},
  };
  for (const auto& c : cases) {
    for (std::string target :
         {std::string("/teachers/add"), "/teachers/" + idText(t.ID) + "/update"}) {
      SCOPED_TRACE(target + " " + c.form);
      auto answer = send("POST", target, c.form, "application/x-www-form-urlencoded");
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 500u);
      // Searching backwards from position 0 can only match at the very beginning, so this is a
      // "starts with" check. The same idiom is used for the other failure texts.
      EXPECT_EQ(answer->body.rfind("PANIC: schema: ", 0), 0u) << answer->body.substr(0, 80);
      EXPECT_EQ(column(row), std::vector<std::string>{"Anna|Bianchi|12"});
    }
  }
  // A posted ID would name another teacher's row.
  Teacher other = teacher("Carla", "Neri", 6);
  for (std::string target :
       {std::string("/teachers/add"), "/teachers/" + idText(t.ID) + "/update"}) {
    auto answer = send("POST", target, "Name=Mario&ID=" + idText(other.ID),
                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500u) << target;
    EXPECT_EQ(column(row + " ORDER BY id"),
              (std::vector<std::string>{"Anna|Bianchi|12", "Carla|Neri|6"}));
  }
  // An empty Hours keeps the stored one.
  auto answer = send("POST", "/teachers/" + idText(t.ID) + "/update",
                     "Hours=&Name=Anna&ID=" + idText(t.ID), "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  // Here the posted ID is the one in the path, and it is accepted, unlike the other teacher's ID
  // above.
  EXPECT_EQ(answer->status, 303u);
  EXPECT_EQ(column(row + " WHERE id = " + idText(t.ID)),
            std::vector<std::string>{"Anna|Bianchi|12"});
}

TEST_F(AppTeachers, FormsWriteOnlyTheTeachersOwnRow) {
  Class c = schoolClass("1A");
  // These nested fields decode without failing, unlike an unknown field, but must have no effect.
  // Written through, the first would create a class, the second rename the stored one, and the
  // third create a subject.
  const std::string form =
      "Name=Mario&Surname=Rossi&Classes.0.Name=New&Classes.1.ID=" + idText(c.ID) +
      "&Classes.1.Name=Renamed&Subjects.0.Name=Art";
  auto added = send("POST", "/teachers/add", form, "application/x-www-form-urlencoded");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 303u) << added->body;
  auto ids = column("SELECT id FROM teachers");
  ASSERT_EQ(ids.size(), 1u);
  auto changed =
      send("POST", "/teachers/" + ids[0] + "/update", form, "application/x-www-form-urlencoded");
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->status, 303u) << changed->body;
  // One name, still "1A", rules out both the class "New" and the renaming. The empty join table
  // below shows that the stored class was not linked to the teacher either.
  EXPECT_EQ(column("SELECT name FROM classes"), std::vector<std::string>{"1A"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM subjects"), std::vector<std::string>{"0"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_classes"), std::vector<std::string>{"0"});
}

TEST_F(AppTeachers, PagesOfTeachersThatAreNotThereFail) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Maths");
  // The links give the unlink requests below something to remove. Without them, the counts at the
  // end could not show that a lookalike id had been taken for the real one.
  ASSERT_FALSE(db_.For(t).Link(&Teacher::Classes, c).Err());
  ASSERT_FALSE(db_.For(t).Link(&Teacher::Subjects, s).Err());
  const std::string id = idText(t.ID);
  // Texts that the database would read as this teacher's id, were they sent to it.
  // And numbers that wrap around to it in 32 or 64 bits.
  auto wrapped = [&](unsigned bits) {
    // The sum needs 128 bits, because 2^64 plus an id does not fit in 64. For id 7 and 32 bits the
    // value is 4294967303, which cut down to 32 bits is 7 again.
    unsigned __int128 value = (static_cast<unsigned __int128>(1) << bits) + t.ID;
    std::string text;
    // The digits are peeled off from the right and put in front, as std::to_string takes no
    // 128-bit integer. The value is at least 2^bits, so the text is not empty.
    for (; value > 0; value /= 10) text.insert(text.begin(), char('0' + int(value % 10)));
    return text;
  };
  // All but "999999" are built from the teacher's real id. That one is a well-formed number which
  // simply has no record.
  const std::string lookalikes[] = {id + "abc", id + ";", id + ".0",   id + " OR 1=1", "0x" + id,
                                    "-" + id,   "999999", wrapped(32), wrapped(64)};
  struct Case {
    std::string method;
    std::string pattern;  // "{}" takes the path value
    std::optional<std::string> body;
  };
  // The add requests with an empty id list must fail too, so the teacher is looked up even when
  // there is nothing to link. The last four cases keep the real teacher in the path and vary the
  // class or subject instead.
  const Case cases[] = {
      {"GET", "/teachers/{}", std::nullopt},
      {"GET", "/teachers/{}/update", std::nullopt},
      {"POST", "/teachers/{}/update", "Name=X"},
      {"DELETE", "/teachers/{}/delete", ""},
      {"POST", "/teachers/{}/classes/add", R"({"ids":[]})"},
      {"POST", "/teachers/{}/subjects/add", R"({"ids":[]})"},
      {"DELETE", "/teachers/{}/classes/" + idText(c.ID) + "/delete", ""},
      {"DELETE", "/teachers/{}/subjects/" + idText(s.ID) + "/delete", ""},
      {"DELETE", "/teachers/" + id + "/classes/{}/delete", ""},
      {"DELETE", "/teachers/" + id + "/subjects/{}/delete", ""},
      {"POST", "/teachers/" + id + "/classes/add", R"({"ids":["{}"]})"},
      {"POST", "/teachers/" + id + "/subjects/add", R"({"ids":["{}"]})"},
  };
  for (const auto& c : cases) {
    for (const auto& value : lookalikes) {
      // Path values go percent-encoded, the ids in the body as they are.
      bool inBody = c.body && c.body->find("{}") != std::string::npos;
      // The placeholder is filled in one place only, the path or the body. A raw space would end
      // the target in the HTTP request line, so it has to be encoded there.
      std::string target =
          inBody ? c.pattern : fill(c.pattern, std::regex_replace(value, std::regex(" "), "%20"));
      std::optional<std::string> body = inBody ? fill(*c.body, value) : c.body;
      SCOPED_TRACE(c.method + " " + target + " " + body.value_or(""));
      auto answer = send(c.method, target, body);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 500u);
      // Malformed ids must give the same text as a missing record, so a different failure with
      // status 500 does not pass.
      EXPECT_EQ(answer->body.rfind(kNotFound, 0), 0u) << answer->body.substr(0, 80);
    }
  }
  // Nothing changed.
  EXPECT_EQ(column("SELECT CONCAT_WS('|', name, deleted_at IS NULL) FROM teachers"),
            std::vector<std::string>{"Anna|1"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_classes"), std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_subjects"), std::vector<std::string>{"1"});
  // White space around a number is allowed.
  auto page = send("GET", "/teachers/%20" + id + "%20");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200u);
}

TEST_F(AppTeachers, DeleteIsSoftAndAnswersWhereToGoNext) {
  Teacher gone = teacher("Anna", "Bianchi"), kept = teacher("Carla", "Neri");
  Class c = schoolClass("1A");
  activity(gone, c, subject("Maths"), 5);
  const std::string path = "/teachers/" + idText(gone.ID) + "/delete";
  // A GET of the delete path does not reach the handler.
  auto get = send("GET", path);
  ASSERT_TRUE(get);
  // The 404 means that no page answers this method and path. A handler that ran and failed would
  // give 500, as the repeated delete does at the end.
  EXPECT_EQ(get->status, 404u);
  EXPECT_EQ(column("SELECT COUNT(*) FROM teachers WHERE deleted_at IS NULL"),
            std::vector<std::string>{"2"});

  auto answer = send("DELETE", path, "");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200u) << answer->body;
  EXPECT_EQ(answer->Get("content-type"), "application/json");
  // The forms answer 303 with a location, but a delete answers 200 and names the next page in
  // JSON, leaving the move to the caller. The comparison is exact, final line break included.
  EXPECT_EQ(answer->body, "{\"redirect_url\":\"/teachers\"}\n");
  EXPECT_EQ(column("SELECT id FROM teachers WHERE deleted_at IS NOT NULL"),
            std::vector<std::string>{idText(gone.ID)});
  // Its activities and links stay; the list leaves it out.
  EXPECT_EQ(column("SELECT COUNT(*) FROM activities WHERE deleted_at IS NULL"),
            std::vector<std::string>{"1"});
  // Creating the activity made this join row, as the test links nothing itself.
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_classes"), std::vector<std::string>{"1"});
  auto list = send("GET", "/teachers");
  ASSERT_TRUE(list);
  EXPECT_EQ(teacherLinks(list->body), std::vector<std::uint64_t>{kept.ID});
  // Deleted once, it is not found again.
  auto again = send("DELETE", path, "");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 500u);
}

TEST_F(AppTeachers, UserNameQuestion) {
  Teacher live = teacher("Mario", "Rossi");
  Teacher gone = teacher("Luca", "Verdi");
  // The record is deleted through the ORM, so the table can still hold the username while the
  // question must answer that it is free.
  ASSERT_FALSE(db_.Delete(gone).Err());
  struct Case {
    std::string username;
    bool exists;
  };
  // The last name decodes to a quote followed by a condition that is true for every row. Pasted
  // into the query text it would answer true, so false shows it is compared as a plain value.
  const Case cases[] = {
      {"mario.rossi", true},
      {"luca.verdi", false},  // only a deleted teacher had it
      {"nobody.here", false},
      {"mario.rossi'%20OR%20'1'='1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username);
    for (const char* method : {"GET", "POST"}) {
      auto answer =
          send(method, "/teachers/check_username/" + c.username,
               std::string_view(method) == "GET" ? std::nullopt : std::optional<std::string>(""));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200u);
      EXPECT_EQ(answer->Get("content-type"), "application/json");
      EXPECT_EQ(answer->body, c.exists ? "{\"exists\":true}\n" : "{\"exists\":false}\n");
    }
  }
}

// The JSON form of a record's time as the server writes it: the column's local
// time (the test server's zone is 7 hours behind UTC) in RFC 3339.
std::string jsonTime(const std::string& wallClock) {
  // Nothing is converted: the offset is only appended, so the caller must pass local time already
  // written with a "T" and whole seconds.
  return wallClock + "-07:00";
}

// The bodies are compared as whole strings, so the field order here matters. Unset times are year
// 1 in UTC with "Z", not the local offset, and unset lists are null rather than empty.
const std::string kZeroTeacher =
    R"({"ID":0,"CreatedAt":"0001-01-01T00:00:00Z","UpdatedAt":"0001-01-01T00:00:00Z",)"
    R"("DeletedAt":null,"Name":"","Surname":"","Username":"","Password":"","Email":"",)"
    R"("TelephoneNumber":"","Classes":null,"Subjects":null,"Activities":null,)"
    R"("Departments":null,"Issues":null,"Hours":0,"CurrHours":0,"TheBossId":0})";

TEST_F(AppTeachers, LinkingClassesAnswersTheNewlyLinkedOnes) {
  Teacher t = teacher("Anna", "Bianchi");
  Class linked = schoolClass("1A");
  Class fresh;
  fresh.Name = "3B";
  fresh.CoordinatorID = t.ID;  // the coordinator is not loaded: a zero teacher
  fresh = make(fresh);
  // This class is linked before the request that names it again, so the answer must leave it out.
  ASSERT_FALSE(db_.For(t).Link(&Teacher::Classes, linked).Err());
  // The times are set when the record is stored, so the test reads them back instead of predicting
  // them. Both come in one column, joined by a bar and split below.
  auto times = column(
      "SELECT CONCAT(DATE_FORMAT(created_at, '%Y-%m-%dT%H:%i:%s'), '|', "
      "DATE_FORMAT(updated_at, '%Y-%m-%dT%H:%i:%s')) FROM classes WHERE id = " +
      idText(fresh.ID));
  ASSERT_EQ(times.size(), 1u);
  std::string created = times[0].substr(0, times[0].find('|'));
  std::string updated = times[0].substr(times[0].find('|') + 1);

  const std::string path = "/teachers/" + idText(t.ID) + "/classes/add";
  // With linked id 1 and fresh id 2 this is {"ids":["1", "2 ", "2"],"other":1}. It covers an id
  // already linked, one with a space after it, a duplicate and an unknown key. Only 2 may come
  // back, and only once.
  const std::string body = R"({"ids":[")" + idText(linked.ID) + R"(", ")" + idText(fresh.ID) +
                           R"( ", ")" + idText(fresh.ID) + R"("],"other":1})";
  auto answer = send("POST", path, body);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200u) << answer->body;
  EXPECT_EQ(answer->Get("content-type"), "application/json");
  EXPECT_EQ(answer->body, R"({"elements":[{"ID":)" + idText(fresh.ID) + R"(,"CreatedAt":")" +
                              jsonTime(created) + R"(","UpdatedAt":")" + jsonTime(updated) +
                              R"(","DeletedAt":null,"Name":"3B","CoordinatorID":)" + idText(t.ID) +
                              R"(,"MinuterID":0,"Coordinator":)" + kZeroTeacher + R"(,"Minuter":)" +
                              kZeroTeacher +
                              R"(,"Teachers":null,"Students":null}],"name1":"teachers",)" +
                              R"("name2":"classes","id1":)" + idText(t.ID) + R"(,"id2":[)" +
                              idText(fresh.ID) + "]}\n");
  EXPECT_EQ(column("SELECT class_id FROM teacher_classes ORDER BY class_id"),
            (std::vector<std::string>{idText(linked.ID), idText(fresh.ID)}));

  // Nothing new: null lists. A GET with the body is served like the POST.
  const std::string nothing = R"({"elements":null,"name1":"teachers","name2":"classes","id1":)" +
                              idText(t.ID) + R"(,"id2":null})" + "\n";
  // A missing or null "ids" counts as an empty list. Any other value that is not a list fails, as
  // the test of bad bodies shows.
  for (std::string again :
       {body, std::string(R"({"ids":[]})"), std::string("{}"), std::string(R"({"ids":null})")}) {
    for (const char* method : {"POST", "GET"}) {
      SCOPED_TRACE(std::string(method) + " " + again);
      auto repeated = send(method, path, again);
      ASSERT_TRUE(repeated);
      EXPECT_EQ(repeated->status, 200u);
      EXPECT_EQ(repeated->body, nothing);
    }
  }
  // Eight repeated requests have added no second row for either pair.
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_classes"), std::vector<std::string>{"2"});
}

TEST_F(AppTeachers, LinkingSubjectsAnswersTheNewlyLinkedOnes) {
  Teacher t = teacher("Anna", "Bianchi");
  Subject s = subject("Maths");
  auto times = column("SELECT DATE_FORMAT(created_at, '%Y-%m-%dT%H:%i:%s') FROM subjects");
  ASSERT_EQ(times.size(), 1u);
  const std::string path = "/teachers/" + idText(t.ID) + "/subjects/add";
  const std::string body = R"({"ids":[")" + idText(s.ID) + R"("]})";
  auto answer = send("POST", path, body);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200u) << answer->body;
  // The created time is expected for UpdatedAt as well, because nothing has changed the subject
  // since it was made.
  EXPECT_EQ(answer->body, R"({"elements":[{"ID":)" + idText(s.ID) + R"(,"CreatedAt":")" +
                              jsonTime(times[0]) + R"(","UpdatedAt":")" + jsonTime(times[0]) +
                              R"(","DeletedAt":null,"Name":"Maths","DepartmentId":0,)" +
                              R"("TeacherID":0,"Teachers":null}],"name1":"teachers",)" +
                              R"("name2":"subjects","id1":)" + idText(t.ID) + R"(,"id2":[)" +
                              idText(s.ID) + "]}\n");
  auto again = send("POST", path, body);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, R"({"elements":null,"name1":"teachers","name2":"subjects","id1":)" +
                             idText(t.ID) + R"(,"id2":null})" + "\n");
  EXPECT_EQ(column("SELECT CONCAT(subject_id, '|', teacher_id) FROM teacher_subjects"),
            std::vector<std::string>{idText(s.ID) + "|" + idText(t.ID)});
}

TEST_F(AppTeachers, LinkBodiesThatAreNotAListOfTextIdsFail) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Maths");
  struct Case {
    std::optional<std::string> body;  // nothing: no body at all
    std::string panic;                // how the guard's text begins
  };
  // The id texts are taken out here because the inner loop calls its case `c`, which hides the
  // class.
  const std::string cid = idText(c.ID), sid = idText(s.ID);
  for (std::string kind : {"classes", "subjects"}) {
    const std::string id = kind == "classes" ? cid : sid;
    // Text after a complete object makes the JSON unreadable. A bare number is refused even behind
    // a good text id. Text that is no number passes the type check and fails later as a record not
    // found.
    const Case cases[] = {
        {std::nullopt, "PANIC: the request's JSON could not be read"},
        {"", "PANIC: the request's JSON could not be read"},
        {"{", "PANIC: the request's JSON could not be read"},
        {R"({"ids":[")" + id + R"("]} trailing)", "PANIC: the request's JSON could not be read"},
        {R"({"ids":[)" + id + "]}", "PANIC: an id of \"ids\" is not a string"},
        {R"({"ids":[")" + id + R"(", )" + id + "]}", "PANIC: an id of \"ids\" is not a string"},
        {R"({"ids":")" + id + R"("})", "PANIC: \"ids\" is not a list"},
        {R"([")" + id + R"("])", "PANIC: the request's JSON is not an object"},
        {R"({"ids":["abc"]})", "PANIC: record not found"},
        {R"({"ids":[""]})", "PANIC: record not found"},
    };
    for (const auto& c : cases) {
      for (const char* method : {"POST", "GET"}) {
        SCOPED_TRACE(std::string(method) + " " + kind + " " + c.body.value_or("(none)"));
        // The request is put together here from the login cookie and the body, without naming a
        // content type as `send` does.
        auto answer = Exchange(Request(method, "/teachers/" + idText(t.ID) + "/" + kind + "/add",
                                       CookieHeader(LoginCookie()), c.body));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 500u);
        EXPECT_EQ(answer->body.rfind(c.panic, 0), 0u) << answer->body.substr(0, 80);
      }
    }
  }
  // One of the bodies held a good text id followed by a number, and it left no link either: the
  // types of the whole list are checked before anything is linked. A lookup failure comes later,
  // during the linking, as the next request shows.
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_classes"), std::vector<std::string>{"0"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_subjects"), std::vector<std::string>{"0"});
  // A failing id keeps the links made for the ids before it.
  auto half = send("POST", "/teachers/" + idText(t.ID) + "/classes/add",
                   R"({"ids":[")" + cid + R"(", "0"]})");
  ASSERT_TRUE(half);
  EXPECT_EQ(half->status, 500u);
  EXPECT_EQ(column("SELECT class_id FROM teacher_classes"), std::vector<std::string>{cid});
}

TEST_F(AppTeachers, UnlinkingAClassClearsTheTeachersRoles) {
  Teacher t = teacher("Anna", "Bianchi"), other = teacher("Carla", "Neri");
  struct Case {
    std::string name;
    std::uint64_t coordinator, minuter;
    bool linked;
    std::string after;  // coordinator_id|minuter_id afterwards
  };
  // A role becomes 0 only where it names the teacher being unlinked; the other teacher's role
  // stays. The last case has no link to remove, yet the coordinator must still be cleared.
  const Case cases[] = {
      {"coordinator and minuter", t.ID, t.ID, true, "0|0"},
      {"coordinator only", t.ID, other.ID, true, "0|" + idText(other.ID)},
      {"minuter only", other.ID, t.ID, true, idText(other.ID) + "|0"},
      {"no role", other.ID, 0, true, idText(other.ID) + "|0"},
      {"coordinator, not linked", t.ID, 0, false, "0|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Class cls;
    cls.Name = c.name;
    cls.CoordinatorID = c.coordinator;
    cls.MinuterID = c.minuter;
    cls = make(cls);
    if (c.linked) {
      ASSERT_FALSE(db_.For(t).Link(&Teacher::Classes, cls).Err());
    }
    // The other teacher is linked in every case, so there is a row for the same class that has to
    // survive the unlinking.
    ASSERT_FALSE(db_.For(other).Link(&Teacher::Classes, cls).Err());
    auto answer =
        send("DELETE", "/teachers/" + idText(t.ID) + "/classes/" + idText(cls.ID) + "/delete", "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u) << answer->body;
    EXPECT_EQ(answer->body, "");
    EXPECT_EQ(column("SELECT CONCAT(coordinator_id, '|', minuter_id) FROM classes WHERE id = " +
                     idText(cls.ID)),
              std::vector<std::string>{c.after});
    // Only this teacher's row of the pair goes.
    EXPECT_EQ(column("SELECT teacher_id FROM teacher_classes WHERE class_id = " + idText(cls.ID)),
              std::vector<std::string>{idText(other.ID)});
  }
}

TEST_F(AppTeachers, UnlinkingASubjectTouchesOnlyItsJoinRow) {
  Teacher t = teacher("Anna", "Bianchi");
  Subject s = subject("Maths");
  ASSERT_FALSE(db_.For(t).Link(&Teacher::Subjects, s).Err());
  const std::string rows = "SELECT CONCAT_WS('|', id, name, updated_at) FROM subjects";
  // The row is read after the link is made, so the comparison at the end covers only what the
  // unlinking does. It includes updated_at, as a subject's own row is not written here, while
  // unlinking a class may clear roles in the class's row.
  auto before = column(rows);
  const std::string path = "/teachers/" + idText(t.ID) + "/subjects/" + idText(s.ID) + "/delete";
  for (int i = 0; i < 2; ++i) {  // the second time nothing is linked: no failure
    auto answer = send("DELETE", path, "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u) << answer->body;
    EXPECT_EQ(answer->body, "");
  }
  EXPECT_EQ(column("SELECT COUNT(*) FROM teacher_subjects"), std::vector<std::string>{"0"});
  EXPECT_EQ(column(rows), before);
}

}  // namespace
}  // namespace zeltra::testing
