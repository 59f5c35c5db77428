// The message after an action, over HTTP: the action's answer sets it in a cookie of
// its own, the next page the browser opens shows it once and clears it; and the
// trash, whose restores bring back the rows a delete let go.
#include <regex>

#include "http/app/page_fixture.hpp"

namespace zeltra::testing {
namespace {

using orm::Activity;
using orm::Class;
using orm::Subject;
using orm::Teacher;

// The "notice=<value>" pair that an answer sets, or "".
std::string noticePair(const Answer& answer) {
  const std::string fields = answer.Get("set-cookie");
  // Several Set-Cookie fields come back joined by ", ", so a hit counts only at the very front or
  // right after that separator. In "a=1; Path=/, notice=abc; Path=/" the hit is at 13, the two
  // characters before it are ", ", and the result is "notice=abc". Other hits are passed over by
  // searching on from the next character.
  for (auto at = fields.find("notice="); at != std::string::npos;
       at = fields.find("notice=", at + 1)) {
    if (at == 0 || fields.compare(at - 2, 2, ", ") == 0)
      return fields.substr(at, fields.find(';', at) - at);
  }
  return {};
}

// What a page shows of a message: its text and its Undo's target, "" for none.
struct Shown {
  std::string text, undo;
  // Independent of the text: a page can clear the cookie and show no message, as it does for a
  // value it cannot accept.
  bool cleared = false;  // the answer clears the cookie
  // Compares all three members, so equality with Shown{} means no message, no Undo and no clearing
  // of the cookie.
  bool operator==(const Shown&) const = default;
  // GoogleTest finds this by argument-dependent lookup and uses it to print both sides of a failed
  // comparison.
  friend void PrintTo(const Shown& s, std::ostream* out) {
    *out << "\"" << s.text << "\" undo \"" << s.undo << "\"" << (s.cleared ? " cleared" : "");
  }
};

// Returns the first capture group. No match and an empty group both give "", so callers cannot
// tell a missing element from an empty one.
std::string firstMatch(const std::string& text, const std::string& pattern) {
  std::smatch found;
  return std::regex_search(text, found, std::regex(pattern)) ? std::string(found[1]) : "";
}

Shown shownBy(const Answer& page) {
  // The text is taken as it stands in the HTML, up to the next tag, so escaped characters would
  // have to be expected in their escaped form.
  return {firstMatch(page.body, "<div class=\"notice\"><span>([^<]*)</span>"),
          firstMatch(page.body, "<form class=\"notice-undo\" method=\"post\" action=\"([^\"]*)\""),
          page.Get("set-cookie").find("notice=; Path=/; Max-Age=0") != std::string::npos};
}

class AppNotices : public PageTest {
 protected:
  // Page `target` opened with the login and `cookies`, and `headers` besides.
  static Answer open(const std::string& target, const std::string& cookies,
                     const std::string& headers = "") {
    // Login and further cookies go into one Cookie header, separated by "; " as a browser sends
    // them.
    std::string all = CookieHeader(LoginCookie() + (cookies.empty() ? "" : "; " + cookies));
    auto answer = Exchange(Request("GET", target, all + headers));
    // ASSERT macros need a function that returns void, so the failure is only recorded here and an
    // empty Answer lets the caller carry on.
    if (!answer) ADD_FAILURE() << "GET " << target << ": no answer";
    return answer.value_or(Answer{});
  }
};

TEST_F(AppNotices, EveryActionLeavesItsMessageForTheNextPage) {
  Teacher t = teacher("Maria", "Rossi");
  Class c = schoolClass("2A");
  Subject s = subject("Latin");
  Activity a = activity(t.ID, c, s, 3);
  // The delete case needs a subject of its own: Latin is used by the activity and is changed again
  // at the end of the test.
  Subject gone = subject("Greek");
  const std::string form = "application/x-www-form-urlencoded";
  struct Case {
    std::string method, target, body, type, text, undo;
  };
  // The cases run in this order on the same data, so later ones see what earlier ones changed.
  // Among them only the delete offers an Undo, whose target is the restore address of the deleted
  // row.
  const std::vector<Case> cases = {
      {"POST", "/teachers/add", "Name=Anna&Surname=Verdi&Hours=18", form,
       "Teacher Anna Verdi added", ""},
      {"POST", "/teachers/" + idText(t.ID) + "/update", "Name=Maria&Surname=Rossi&Hours=20", form,
       "Teacher Maria Rossi changed", ""},
      {"POST", "/classes/add", "name=3B", form, "Class 3B added", ""},
      {"POST", "/classes/" + idText(c.ID) + "/update", "name=2A", form, "Class 2A changed", ""},
      {"POST", "/subjects/add", "name=Art", form, "Subject Art added", ""},
      {"POST", "/activities/" + idText(a.ID) + "/update", "hours=4", form,
       "Activity 2A Latin 4h changed", ""},
      {"DELETE", "/subjects/" + idText(gone.ID) + "/delete", "", "", "Subject Greek deleted",
       "/trash/subjects/" + idText(gone.ID) + "/restore"},
      {"POST", "/school/1/update", "name=Liceo", form, "School details saved", ""},
      {"GET", "/?reload_issues=true", "", "", "Hours recomputed and issues cleared", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    std::optional<std::string> body;
    // An empty text stands for a request without a body, as in the DELETE and GET cases.
    if (!c.body.empty()) body = c.body;
    Answer done = send(c.method, c.target, body, c.type.empty() ? form : c.type);
    // Both a redirect and a page sent directly are accepted, since what matters here is the cookie
    // that comes with the answer.
    ASSERT_LT(done.status, 400u) << done.body.substr(0, 300);
    const std::string pair = noticePair(done);
    ASSERT_FALSE(pair.empty()) << done.Get("set-cookie");
    // Shown once, by the page the browser goes to next, which clears it.
    EXPECT_EQ(shownBy(open("/teachers", pair)), (Shown{c.text, c.undo, true}));
    // Opened without the pair, as by a browser that has obeyed the clearing. An empty result shows
    // that the message travels in the cookie alone.
    EXPECT_EQ(shownBy(open("/teachers", "")), Shown{});
  }
  // A change that answers with the page itself says so there.
  Answer changed = send("POST", "/subjects/" + idText(s.ID) + "/update", "name=Latin");
  EXPECT_EQ(shownBy(changed).text, "Subject Latin changed");
  // With a cookie as well, the next page would show the same message a second time.
  EXPECT_TRUE(noticePair(changed).empty());
}

TEST_F(AppNotices, ImportsSayHowManyRowsTheyImportedAndSkipped) {
  auto upload = [](std::string_view field, std::string_view content, bool skip) {
    const std::string boundary = "XyZnotice";
    std::string body;
    // The form sends skip_stored only when it is wanted; without it the field is left out, not
    // sent as 0.
    if (skip) {
      body +=
          "--" + boundary + "\r\nContent-Disposition: form-data; name=\"skip_stored\"\r\n\r\n1\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + std::string(field) +
            "\"; filename=\"list.csv\"\r\nContent-Type: text/csv\r\n\r\n" + std::string(content) +
            "\r\n--" + boundary + "--\r\n";
    // The address comes from the part of the field name before the underscore: "teachers_import"
    // is posted to "/teachers/import".
    return send("POST", "/" + std::string(field.substr(0, field.find('_'))) + "/import", body,
                "multipart/form-data; boundary=" + boundary);
  };
  struct Case {
    std::string field, content;
    bool skip;
    std::string location, text;
  };
  // The order matters: the first case stores Maria Rossi, so the second imports Ugo Verdi and
  // skips her. In the last, the repeated row is skipped because of the one just before it in the
  // same list. The counts of 1 and 2 also cover singular and plural.
  const Case cases[] = {
      {"teachers_import", "COGNOME,NOME\nRossi,Maria\nBianchi,Anna\n", false, "/teachers",
       "2 teachers imported"},
      {"teachers_import", "COGNOME,NOME\nRossi,Maria\nVerdi,Ugo\n", true, "/teachers",
       "1 teacher imported, 1 skipped"},
      {"classes_import", "NOME\n1A\n", false, "/classes", "1 class imported"},
      {"subjects_import", "NOME\nArt\nArt\n", true, "/subjects", "1 subject imported, 1 skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Answer done = upload(c.field, c.content, c.skip);
    ASSERT_EQ(done.status, 303u) << done.body.substr(0, 300);
    EXPECT_EQ(done.Get("location"), c.location);
    EXPECT_EQ(shownBy(open(c.location, noticePair(done))).text, c.text);
  }
}

TEST_F(AppNotices, OnlyAPageTheBrowserOpensTakesTheMessage) {
  Answer done = send("POST", "/classes/add", "name=5E");
  const std::string pair = noticePair(done);
  ASSERT_FALSE(pair.empty());
  // A script's request (fetch follows the redirect itself) leaves it for the page after.
  Answer fetched = open("/classes", pair, "Sec-Fetch-Mode: cors\r\n");
  // The cookie must not be cleared either, or the message would be lost to a script that never
  // displays it.
  EXPECT_EQ(shownBy(fetched), Shown{});
  // The same pair still works after the script's request. The other tests send no Sec-Fetch-Mode
  // at all and get their message, so a missing header counts as a page being opened.
  EXPECT_EQ(shownBy(open("/classes", pair, "Sec-Fetch-Mode: navigate\r\n")),
            (Shown{"Class 5E added", "", true}));

  // A message that we did not sign, or that one of ours signed for another cookie, is
  // none, and is cleared all the same.
  const std::string value = pair.substr(pair.find('=') + 1);
  // The first keeps its length but has its last four characters replaced, the second is a genuine
  // value taken from the login cookie, and the third is not encoded at all. The second passes only
  // if the cookie's name is part of what is signed.
  const std::string forged[] = {"notice=" + value.substr(0, value.size() - 4) + "AAA=",
                                "notice=" + LoginCookie().substr(LoginCookie().find('=') + 1),
                                "notice=text"};
  for (const std::string& cookie : forged) {
    SCOPED_TRACE(cookie);
    EXPECT_EQ(shownBy(open("/classes", cookie)), (Shown{"", "", true}));
  }
}

// Adds snapshots of the stored rows to the notices fixture. A test takes one before a delete and
// compares it after the restore, so anything the restore forgets or adds shows up as a difference.
class AppTrash : public AppNotices {
 protected:
  struct Rows {
    // Entries are texts joined by a bar: hours as teacher and hours, "7|3", and classLinks as
    // teacher and class.
    std::vector<std::string> live, classLinks, subjectLinks, hours;
    bool operator==(const Rows&) const = default;
    friend void PrintTo(const Rows& r, std::ostream* out) {
      *out << ::testing::PrintToString(r.live) << " links "
           << ::testing::PrintToString(r.classLinks) << " "
           << ::testing::PrintToString(r.subjectLinks) << " hours "
           << ::testing::PrintToString(r.hours);
    }
  };
  Rows rows() {
    // A deleted row stays in its table with deleted_at set, so only rows without it count as live.
    // The word before the id keeps teacher 1 and class 1 apart.
    return {column("SELECT CONCAT('teacher ', id) FROM teachers WHERE deleted_at IS NULL UNION ALL "
                   "SELECT CONCAT('class ', id) FROM classes WHERE deleted_at IS NULL UNION ALL "
                   "SELECT CONCAT('activity ', id) FROM activities WHERE deleted_at IS NULL"),
            classLinks(), subjectLinks(), currentHours()};
  }
  Answer restore(const std::string& list, std::uint64_t id) {
    return send("POST", "/trash/" + list + "/" + idText(id) + "/restore");
  }
};

TEST_F(AppTrash, ADeletedActivityComesBackWithItsTeachersLinksAndHours) {
  Teacher t = teacher("Maria", "Rossi");
  Class c = schoolClass("2A");
  Subject s = subject("Latin");
  Activity a = activity(t.ID, c, s, 3);
  const Rows before = rows();
  // Makes sure that the activity has been counted at the start; otherwise the drop to 0 below
  // would mean nothing.
  ASSERT_EQ(before.hours, (std::vector<std::string>{idText(t.ID) + "|3"}));

  Answer deleted = send("DELETE", "/activities/" + idText(a.ID) + "/delete");
  EXPECT_EQ(
      shownBy(open("/activities", noticePair(deleted))),
      (Shown{"Activity 2A Latin deleted", "/trash/activities/" + idText(a.ID) + "/restore", true}));
  // The teacher is still listed, with 0 hours: the delete takes back what the activity added and
  // leaves the teacher alone.
  EXPECT_EQ(rows().hours, (std::vector<std::string>{idText(t.ID) + "|0"}));
  EXPECT_TRUE(rows().classLinks.empty());
  Answer trash = open("/trash", "");
  EXPECT_TRUE(contains(trash.body, "<td>2A Latin</td>")) << trash.body;
  // When, as the office reads it: "21 Dec 2026, 09:05".
  EXPECT_TRUE(
      std::regex_search(trash.body, std::regex(R"(<td>\d\d [A-Z][a-z]{2} \d{4}, \d\d:\d\d</td>)")))
      << trash.body;

  Answer restored = restore("activities", a.ID);
  EXPECT_EQ(restored.status, 303u) << restored.body.substr(0, 300);
  EXPECT_EQ(restored.Get("location"), "/activities");
  EXPECT_EQ(shownBy(open("/activities", noticePair(restored))).text, "Activity 2A Latin restored");
  // Covers the live rows, both kinds of links and the hours in one comparison.
  EXPECT_EQ(rows(), before);
  EXPECT_FALSE(contains(open("/trash", "").body, "<td>2A Latin</td>"));

  // What is not in the trash cannot be restored.
  Answer again = restore("activities", a.ID);
  EXPECT_EQ(again.status, 500u);
  // Only the start of the body is compared, so text may follow the message.
  EXPECT_EQ(again.body.substr(0, kNotFound.size()), kNotFound);
  // A second restore that counted the hours again would give 6 here instead of 3.
  EXPECT_EQ(rows(), before);
}

TEST_F(AppTrash, ARestoredTeacherGetsBackTheLinksAndHoursOfTheirActivities) {
  Teacher t = teacher("Maria", "Rossi");
  Class c = schoolClass("2A");
  Subject s = subject("Latin");
  activity(t.ID, c, s, 3);
  // A second class and a second number of hours: the restore has to bring back two class links and
  // 3 + 2 = 5 hours, not just those of one activity.
  activity(t.ID, schoolClass("3B"), s, 2);
  const Rows before = rows();

  send("DELETE", "/teachers/" + idText(t.ID) + "/delete");
  // The links and hours as the office might have left them since.
  Exec(kPagesDatabase, "DELETE FROM teacher_classes");
  // With the links deleted and the hours at 0, clearing the teacher's deletion mark is not enough.
  // The restore has to work both out again from the activities.
  Exec(kPagesDatabase, "UPDATE teachers SET curr_hours = 0");

  Answer restored = restore("teachers", t.ID);
  // A restored teacher leads to their own page, whereas a restored activity leads back to the
  // list.
  EXPECT_EQ(restored.Get("location"), "/teachers/" + idText(t.ID));
  EXPECT_EQ(shownBy(open("/teachers", noticePair(restored))).text, "Teacher Maria Rossi restored");
  EXPECT_EQ(rows(), before);
}

TEST_F(AppTrash, AnActivityWhoseClassIsInTheTrashWaitsForIt) {
  Teacher t = teacher("Maria", "Rossi");
  Class c = schoolClass("2A");
  Subject s = subject("Latin");
  Activity a = activity(t.ID, c, s, 3);
  send("DELETE", "/activities/" + idText(a.ID) + "/delete");
  send("DELETE", "/classes/" + idText(c.ID) + "/delete");
  // Taken with both rows in the trash, so that the refused restore can be shown to have changed
  // nothing, neither links nor hours.
  const Rows deleted = rows();

  Answer refused = restore("activities", a.ID);
  EXPECT_EQ(refused.status, 500u);
  EXPECT_TRUE(contains(refused.body, "the activity's class is in the trash: restore it first"))
      << refused.body.substr(0, 300);
  EXPECT_EQ(rows(), deleted);

  // The class has to come back first. After that the very request refused above succeeds.
  EXPECT_EQ(restore("classes", c.ID).Get("location"), "/classes/" + idText(c.ID));
  EXPECT_EQ(restore("activities", a.ID).status, 303u);
  EXPECT_EQ(rows().hours, (std::vector<std::string>{idText(t.ID) + "|3"}));
  // The link returns with the activity, though its class was deleted and restored in between.
  EXPECT_EQ(rows().classLinks, (std::vector<std::string>{idText(t.ID) + "|" + idText(c.ID)}));
}

}  // namespace
}  // namespace zeltra::testing
