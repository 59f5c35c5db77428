// The workload overview and the CSV exports of the real server, over HTTP, against
// the test database: the overview's figures for a fixture summed by hand, the
// exports read back by our CSV reader and by Python's csv module with hostile names,
// and the statements of each, which must not grow with the rows.
#include "api/workload.hpp"

#include <boost/json.hpp>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>

#include "api/exports.hpp"
#include "http/app/page_fixture.hpp"
#include "http/app/uploads.hpp"
#include "platform/csv/csv.hpp"
#include "platform/csv/writer.hpp"

namespace zeltra::testing {
namespace {

using orm::Activity;
using orm::Class;
using orm::Subject;
using orm::Teacher;
using Rows = std::vector<std::vector<std::string>>;

// The text of an HTML fragment without its tags, spaces squeezed, entities of the
// escaper turned back.
std::string textOf(std::string html) {
  html = std::regex_replace(html, std::regex("<[^>]*>"), " ");
  html = std::regex_replace(html, std::regex("\\s+"), " ");
  for (auto [entity, c] : {std::pair{"&#34;", "\""},
                           {"&quot;", "\""},
                           {"&#39;", "'"},
                           {"&lt;", "<"},
                           {"&gt;", ">"},
                           {"&amp;", "&"}}) {
    for (auto at = html.find(entity); at != std::string::npos; at = html.find(entity, at + 1))
      html.replace(at, std::string_view(entity).size(), c);
  }
  auto first = html.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return html.substr(first, html.find_last_not_of(' ') - first + 1);
}

// The part of the page from the element labelled by `id` to the end of its section.
std::string sectionOf(const std::string& page, const std::string& id) {
  auto start = page.find("aria-labelledby=\"" + id + "\"");
  if (start == std::string::npos) return {};
  auto end = page.find("</section>", start);
  return page.substr(start, end - start);
}

// The cells of each body row of the tables of a part, as text.
Rows bodyRows(const std::string& part) {
  Rows rows;
  auto body = part.find("<tbody>");
  if (body == std::string::npos) return rows;
  std::string tbody = part.substr(body, part.find("</tbody>", body) - body);
  std::regex row("<tr[^>]*>([\\s\\S]*?)</tr>"), cell("<t[hd][^>]*>([\\s\\S]*?)</t[hd]>");
  for (std::sregex_iterator r(tbody.begin(), tbody.end(), row), end; r != end; ++r) {
    std::string cells = (*r)[1];
    std::vector<std::string> line;
    for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
      line.push_back(textOf((*c)[1]));
    rows.push_back(line);
  }
  return rows;
}

// The entries of the list under heading `id`, as text.
std::vector<std::string> listItems(const std::string& page, const std::string& id) {
  auto start = page.find("id=\"" + id + "\"");
  if (start == std::string::npos) return {"no heading " + id};
  auto end = page.find("</div>", start);
  std::string part = page.substr(start, end - start);
  std::vector<std::string> items;
  std::regex item("<li>([\\s\\S]*?)</li>");
  for (std::sregex_iterator i(part.begin(), part.end(), item), last; i != last; ++i)
    items.push_back(textOf((*i)[1]));
  return items;
}

// The server's local date, in its zone rather than the tests'.
std::string todayText() {
  std::time_t now = std::time(nullptr) - kServerHoursBehindUTC * 3600;
  std::tm local{};
  gmtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The records of a CSV text as Python's csv module reads them.
Rows readByPython(const std::string& text) {
  auto dir = std::filesystem::temp_directory_path();
  auto file = dir / ("zeltra-export-" + std::to_string(::getpid()) + ".csv");
  std::ofstream(file, std::ios::binary) << text;
  std::string command =
      "python3 -c 'import csv, json, sys\n"
      "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
      "    print(json.dumps(list(csv.reader(f, strict=True))))' " +
      file.string();
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  std::filesystem::remove(file);
  Rows rows;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(out, ec);
  if (ec) {
    ADD_FAILURE() << "python's answer is no JSON: " << out;
    return rows;
  }
  // Python keeps a CRLF inside quotes, where our reader keeps the line feed alone.
  for (const auto& record : parsed.as_array()) {
    auto& line = rows.emplace_back();
    for (const auto& field : record.as_array()) {
      std::string text(field.as_string());
      for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
      line.push_back(std::move(text));
    }
  }
  return rows;
}

class AppWorkload : public PageTest {
 protected:
  // The fixture whose sums the tests work out by hand:
  //   Bianchi Anna, 18 h by contract: 1A Math 10 h, 2B History 4 h  -> 14, gap -4
  //   Neri Carla, 6 h: 1A History 8 h                                 ->  8, gap +2
  //   Verdi Luca, 12 h: nothing                                       ->  0, gap -12
  //   2B Math 3 h has no teacher; 1A is coordinated by Bianchi, 2B by nobody.
  void smallSchool() {
    anna = teacher("Anna", "Bianchi", 18);
    carla = teacher("Carla", "Neri", 6);
    luca = teacher("Luca", "Verdi", 12);
    c1A = schoolClass("1A", anna.ID);
    c2B = schoolClass("2B");
    math = subject("Math");
    history = subject("History");
    activity(anna.ID, c1A, math, 10);
    activity(anna.ID, c2B, history, 4);
    activity(carla.ID, c1A, history, 8);
    unassigned = activity(0, c2B, math, 3);
  }
  Teacher anna, carla, luca;
  Class c1A, c2B;
  Subject math, history;
  Activity unassigned;
};

TEST_F(AppWorkload, OverviewFiguresOfASmallSchool) {
  smallSchool();
  auto answer = send("GET", "/workload");
  ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 300);
  const std::string& page = answer.body;

  EXPECT_EQ(bodyRows(sectionOf(page, "teachers-heading")),
            (Rows{{"Neri Carla", "6", "8", "+2", "over"},
                  {"Bianchi Anna", "18", "14", "\u22124", "under"},
                  {"Verdi Luca", "12", "0", "\u221212", "under"}}));
  EXPECT_EQ(linkIDs(sectionOf(page, "teachers-heading"), "/teachers/"),
            (std::vector<std::uint64_t>{carla.ID, anna.ID, luca.ID}));
  EXPECT_TRUE(
      contains(page, "<span class=\"stat-number\">1</span> <span class=\"stat-label\">over"));
  EXPECT_TRUE(
      contains(page, "<span class=\"stat-number\">2</span> <span class=\"stat-label\">under"));
  EXPECT_TRUE(contains(
      page, "<span class=\"stat-number\">22</span> <span class=\"stat-label\">hours assigned"));
  EXPECT_TRUE(contains(
      page, "<span class=\"stat-number\">36</span> <span class=\"stat-label\">hours by contract"));

  EXPECT_EQ(bodyRows(sectionOf(page, "classes-hours-heading")),
            (Rows{{"1A", "2", "18"}, {"2B", "2", "7"}}));
  EXPECT_EQ(bodyRows(sectionOf(page, "subjects-hours-heading")),
            (Rows{{"History", "2", "12"}, {"Math", "2", "13"}}));

  EXPECT_EQ(listItems(page, "idle-heading"),
            (std::vector<std::string>{"Verdi Luca 12 h by contract"}));
  EXPECT_EQ(listItems(page, "uncoordinated-heading"),
            (std::vector<std::string>{"1A no minuter", "2B no coordinator no minuter"}));
  EXPECT_EQ(listItems(page, "unassigned-heading"),
            (std::vector<std::string>{unassigned.Name + " 3 h"}));
  EXPECT_FALSE(contains(page, "orphaned-heading"));
  for (const std::string& link :
       {"/teachers/" + idText(luca.ID), "/classes/" + idText(c2B.ID) + "/update",
        "/activities/" + idText(unassigned.ID) + "/update"}) {
    EXPECT_TRUE(contains(sectionOf(page, "attention-heading"), "href=\"" + link + "\"")) << link;
  }
}

TEST_F(AppWorkload, OverviewOfAnEmptySchoolAndOfDeletedRecords) {
  auto empty = send("GET", "/workload");
  ASSERT_EQ(empty.status, 200u);
  EXPECT_TRUE(contains(empty.body, "No teachers yet."));
  EXPECT_TRUE(contains(empty.body, "None: every activity has its teacher."));

  smallSchool();
  Class c3C = schoolClass("3C", luca.ID, carla.ID);
  Class c4D = schoolClass("4D", luca.ID, luca.ID);
  Subject art = subject("Art");
  activity(luca.ID, c3C, art, 2);
  activity(luca.ID, c4D, math, 1);
  // What a deleted record leaves behind needs attention, marked as deleted; a deleted
  // activity counts nowhere.
  ASSERT_FALSE(db_.Delete(unassigned).Err());
  for (Teacher gone : {anna, carla}) ASSERT_FALSE(db_.Delete(gone).Err());
  ASSERT_FALSE(db_.Delete(art).Err());
  ASSERT_FALSE(db_.Delete(c4D).Err());
  auto page = send("GET", "/workload").body;
  EXPECT_EQ(listItems(page, "uncoordinated-heading"),
            (std::vector<std::string>{"1A coordinator deleted no minuter",
                                      "2B no coordinator no minuter", "3C minuter deleted"}));
  EXPECT_EQ(
      listItems(page, "unassigned-heading"),
      (std::vector<std::string>{"1A History 8 h teacher deleted", "1A Math 10 h teacher deleted",
                                "2B History 4 h teacher deleted"}));
  EXPECT_EQ(listItems(page, "orphaned-heading"),
            (std::vector<std::string>{"3C Art 2 h subject deleted", "4D Math 1 h class deleted"}));
  EXPECT_EQ(bodyRows(sectionOf(page, "teachers-heading")).size(), 1u);
  EXPECT_EQ(bodyRows(sectionOf(page, "classes-hours-heading")),
            (Rows{{"1A", "2", "18"}, {"2B", "1", "4"}, {"3C", "1", "2"}}));
}

// A contract of 0 hours is one not entered yet: such a teacher is neither on, over nor
// under, needs attention, and comes after the teachers who have a gap.
TEST_F(AppWorkload, TeachersWithoutContractHoursAreNeitherOnNorOver) {
  const WorkloadSchool w = workloadSchool();
  auto answer = send("GET", "/workload");
  ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 300);
  const std::string& page = answer.body;
  EXPECT_EQ(bodyRows(sectionOf(page, "teachers-heading")),
            (Rows{{"Neri Carla", "6", "8", "+2", "over"},
                  {"Rossi Marco", "10", "10", "0", "on contract"},
                  {"Bianchi Anna", "18", "14", "\u22124", "under"},
                  {"Esposito Giulia", "0", "5", "\u2013", "no contract hours"},
                  {"Ferri Paolo", "0", "0", "\u2013", "no contract hours"}}));
  for (auto [number, label] : {std::pair{"1", "over contract"},
                               {"1", "under contract"},
                               {"2", "without contract hours"}}) {
    EXPECT_TRUE(contains(page, std::string("<span class=\"stat-number\">") + number +
                                   "</span> <span class=\"stat-label\">" + label + "</span>"))
        << label;
  }
  EXPECT_EQ(listItems(page, "no-contract-heading"),
            (std::vector<std::string>{"Esposito Giulia 5 h assigned", "Ferri Paolo 0 h assigned"}));
  // The contract hours are entered on the teacher's form.
  EXPECT_TRUE(contains(page, "href=\"/teachers/" + idText(w.unset.ID) + "/update\""));
  EXPECT_EQ(listItems(page, "idle-heading"),
            (std::vector<std::string>{"Ferri Paolo 0 h by contract"}));

  // The teacher list and each teacher's page say the same.
  struct Case {
    const Teacher& teacher;
    std::string state;  // the workload's text, as the pages show it
  };
  const Case cases[] = {
      {w.over, "8 / 6 h over"},
      {w.under, "14 / 18 h under"},
      {w.onContract, "10 / 10 h"},
      {w.unset, "5 h no contract hours"},
      {w.unsetIdle, "0 h no contract hours"},
  };
  const std::string list = send("GET", "/teachers").body;
  std::regex block(R"re(<div class="workload workload-[a-z]+">([\s\S]*?)</div>)re");
  std::vector<std::string> listed;
  for (std::sregex_iterator i(list.begin(), list.end(), block), end; i != end; ++i)
    listed.push_back(textOf((*i)[1]));
  // The list runs by surname.
  EXPECT_EQ(listed, (std::vector<std::string>{cases[1].state, cases[3].state, cases[4].state,
                                              cases[0].state, cases[2].state}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.teacher.Surname);
    const std::string shown = send("GET", "/teachers/" + idText(c.teacher.ID)).body;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(shown, found, block));
    EXPECT_EQ(textOf(found[1]), c.state);
  }
}

TEST_F(AppWorkload, HostileNamesAreTextOnTheOverview) {
  Teacher t = teacher("<script>alert(1)</script>", "=\"O'Brien\", Jr", 2);
  Class c = schoolClass("1A\n<b>x</b>");
  Subject s = subject("-@Math");
  activity(t.ID, c, s, 5);
  auto answer = send("GET", "/workload");
  ASSERT_EQ(answer.status, 200u);
  EXPECT_FALSE(contains(answer.body, "<script>alert"));
  EXPECT_FALSE(contains(answer.body, "<b>x</b>"));
  EXPECT_EQ(bodyRows(sectionOf(answer.body, "teachers-heading")),
            (Rows{{"=\"O'Brien\", Jr <script>alert(1)</script>", "2", "5", "+3", "over"}}));
}

// A text as the export writes it: with a quote before what looks like a formula.
std::string guarded(const std::string& text) {
  return csv::LooksLikeFormula(text) ? "'" + text : text;
}

TEST_F(AppWorkload, ExtremeHoursAreSummedExactly) {
  Teacher low = teacher("Anna", "Low", 0), high = teacher("Bruno", "High", 0);
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  activity(0, c, s, 1);
  activity(0, c, s, 1);
  // What the hours columns hold at most and at least.
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  auto set = [&](const Teacher& t, std::int64_t hours, std::int64_t current) {
    auto done = db_.Exec("UPDATE teachers SET hours = ?, curr_hours = ? WHERE id = ?", hours,
                         current, t.ID);
    ASSERT_FALSE(done.Err()) << done.Err()->message;
  };
  set(high, kMin, kMax);
  set(low, kMax, kMin);
  ASSERT_FALSE(db_.Exec("UPDATE activities SET hours = ?", kMax).Err());
  auto answer = send("GET", "/workload");
  ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 300);
  EXPECT_EQ(bodyRows(sectionOf(answer.body, "teachers-heading")),
            (Rows{{"High Bruno", "-2147483648", "2147483647", "+4294967295", "over"},
                  {"Low Anna", "2147483647", "-2147483648", "\u22124294967295", "under"}}));
  EXPECT_EQ(bodyRows(sectionOf(answer.body, "classes-hours-heading")),
            (Rows{{"1A", "2", "4294967294"}}));
  auto exported = send("GET", "/export/classes.csv");
  EXPECT_TRUE(contains(exported.body, "\r\n1A,,,,2,4294967294\r\n")) << exported.body;
}

// A school whose names hold what CSV and spreadsheets treat specially.
class AppExports : public AppWorkload {
 protected:
  void hostileSchool() {
    Teacher t;
    t.Name = "=HYPERLINK(\"http://x\",\"y\")";
    t.Surname = "O'Brien, \"Bob\"\nJr";
    t.Hours = -3;
    evil = make(t);
    plain = teacher("Élodie", "Zola", 4);
    quoted = schoolClass("1A, \"quoted\"", evil.ID, plain.ID);
    bare = schoolClass("2B");
    minus = subject("-Math");
    art = subject("Art\r\nand crafts");
    activity(evil.ID, quoted, minus, 5);
    activity(evil.ID, bare, art, 2);
    activity(plain.ID, quoted, art, 1);
    activity(0, bare, minus, 7);
    // The telephone comes from the form; an e-mail address other than the generated
    // one from an older row or a hand edit.
    ASSERT_FALSE(db_.Exec("UPDATE teachers SET telephone_number = '+39 012 345', "
                          "email = '@mail' WHERE id = ?",
                          evil.ID)
                     .Err());
  }
  Teacher evil, plain;
  Class quoted, bare;
  Subject minus, art;

  // The export at `path`, checked as a download, then read by our reader and by
  // Python, which must agree.
  Rows download(const std::string& list) {
    auto answer = send("GET", "/export/" + list + ".csv");
    EXPECT_EQ(answer.status, 200u) << answer.body.substr(0, 300);
    EXPECT_EQ(answer.Get("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(answer.Get("content-disposition"),
              "attachment; filename=\"" + list + "-" + todayText() + ".csv\"");
    body = answer.body;
    auto ours = csv::ReadAll(answer.body);
    EXPECT_TRUE(ours.has_value()) << ours.error().message;
    if (!ours) return {};
    EXPECT_EQ(readByPython(answer.body), *ours) << list;
    return *ours;
  }
  std::string body;
};

TEST_F(AppExports, TeachersReadBackAsStored) {
  hostileSchool();
  Rows rows = download("teachers");
  const Rows want{
      {"Name", "Surname", "User name", "E-mail", "Telephone", "Hours", "Current hours", "Classes",
       "Subjects"},
      {"'=HYPERLINK(\"http://x\",\"y\")", "O'Brien, \"Bob\"\nJr", guarded(evil.Username), "'@mail",
       "'+39 012 345", "-3", "7", "1A, \"quoted\"; 2B", "'-Math; Art\nand crafts"},
      {"Élodie", "Zola", guarded(plain.Username), guarded(plain.Email), "", "4", "1",
       "1A, \"quoted\"", "Art\nand crafts"},
  };
  EXPECT_EQ(rows, want);
  // Every teacher has a digest; none is written.
  for (const auto& digest : column("SELECT password FROM teachers")) {
    ASSERT_FALSE(digest.empty());
    EXPECT_FALSE(contains(body, digest));
  }
  EXPECT_TRUE(body.ends_with("\r\n"));
}

TEST_F(AppExports, ClassesSubjectsAndActivitiesReadBackAsStored) {
  hostileSchool();
  const std::string evilName = "O'Brien, \"Bob\"\nJr =HYPERLINK(\"http://x\",\"y\")";
  struct Case {
    std::string list;
    Rows want;
  };
  const Case cases[] = {
      {"classes",
       {{"Name", "Coordinator", "Minuter", "Teachers", "Activities", "Hours"},
        {"1A, \"quoted\"", evilName, "Zola Élodie", evilName + "; Zola Élodie", "2", "6"},
        {"2B", "", "", evilName, "2", "9"}}},
      {"subjects",
       {{"Name", "Teachers", "Activities", "Hours"},
        {"'-Math", evilName, "2", "12"},
        {"Art\nand crafts", evilName + "; Zola Élodie", "2", "3"}}},
      {"activities",
       {{"Name", "Class", "Subject", "Teacher", "Teacher's user name", "Hours"},
        {"1A, \"quoted\" -Math", "1A, \"quoted\"", "'-Math", evilName, guarded(evil.Username), "5"},
        {"1A, \"quoted\" Art\nand crafts", "1A, \"quoted\"", "Art\nand crafts", "Zola Élodie",
         guarded(plain.Username), "1"},
        {"2B -Math", "2B", "'-Math", "", "", "7"},
        {"2B Art\nand crafts", "2B", "Art\nand crafts", evilName, guarded(evil.Username), "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(download(c.list), c.want);
  }
}

// A related record deleted since is marked, where an empty cell would read as none.
TEST_F(AppExports, DeletedRelatedRecordsAreMarked) {
  Teacher anna = teacher("Anna", "Bianchi");
  Teacher luca = teacher("Luca", "Verdi");
  Class c1A = schoolClass("1A", anna.ID, luca.ID);
  Class c2B = schoolClass("2B");
  Subject math = subject("Math");
  Subject art = subject("Art");
  activity(anna.ID, c1A, math, 4);
  activity(luca.ID, c2B, art, 2);
  activity(0, c1A, art, 1);
  Teacher gone = anna;
  ASSERT_FALSE(db_.Delete(gone).Err());
  ASSERT_FALSE(db_.Delete(c2B).Err());
  ASSERT_FALSE(db_.Delete(art).Err());
  EXPECT_EQ(download("classes"),
            (Rows{{"Name", "Coordinator", "Minuter", "Teachers", "Activities", "Hours"},
                  {"1A", "(deleted)", "Verdi Luca", "", "2", "5"}}));
  EXPECT_EQ(download("activities"),
            (Rows{{"Name", "Class", "Subject", "Teacher", "Teacher's user name", "Hours"},
                  {"2B Art", "(deleted)", "(deleted)", "Verdi Luca", luca.Username, "2"},
                  {"1A Art", "1A", "(deleted)", "", "", "1"},
                  {"1A Math", "1A", "Math", "(deleted)", "(deleted)", "4"}}));
}

// The activities come by class, then subject, each by its lower-cased name, then by
// id, also when ids lie far apart: the id after the jump below is the greater one
// but the smaller in its low bits.
TEST_F(AppExports, ActivitiesComeByClassSubjectAndID) {
  Class c1a = schoolClass("1a");
  Class c2B = schoolClass("2B");
  Subject math = subject("Math");
  Subject art = subject("art");
  activity(0, c2B, math, 1);
  activity(0, c1a, math, 2);
  const Activity third = activity(0, c2B, math, 3);
  const Activity fourth = activity(0, c2B, math, 4);
  const std::uint64_t jump = (third.ID | 0xFFFF) + 1;
  ASSERT_FALSE(db_.Exec("UPDATE activities SET id = ? WHERE id = ?", jump, fourth.ID).Err());
  activity(0, c1a, art, 5);
  activity(0, c2B, art, 6);
  EXPECT_EQ(download("activities"),
            (Rows{{"Name", "Class", "Subject", "Teacher", "Teacher's user name", "Hours"},
                  {"1a art", "1a", "art", "", "", "5"},
                  {"1a Math", "1a", "Math", "", "", "2"},
                  {"2B art", "2B", "art", "", "", "6"},
                  {"2B Math", "2B", "Math", "", "", "1"},
                  {"2B Math", "2B", "Math", "", "", "3"},
                  {"2B Math", "2B", "Math", "", "", "4"}}));
}

// Each export, plain or for spreadsheets, imports back: into an empty copy of the
// school the teachers, classes and subjects come back, then the activities, each
// with its class, subject, teacher and hours.
TEST_F(AppExports, EachExportImportsBackIntoAnEmptyCopyOfTheSchool) {
  auto school = [this] {
    Teacher anna = teacher("Anna", "Bianchi");
    Teacher elodie = teacher("Élodie", "D'Arco, jr");
    Class first = schoolClass("1A");
    Class second = schoolClass("2B \"bis\"");
    Subject math = subject("-Math");
    Subject art = subject("Arte \U0001F3A8");
    activity(anna.ID, first, math, 4);
    activity(elodie.ID, second, art, 2);
    activity(0, first, art, 3);
  };
  auto rows = [this] {
    return std::vector<std::vector<std::string>>{
        column("SELECT CONCAT_WS('|', name, surname, username) FROM teachers ORDER BY username"),
        column("SELECT name FROM classes ORDER BY name"),
        column("SELECT name FROM subjects ORDER BY name"),
        column("SELECT CONCAT_WS('|', c.name, s.name, IFNULL(t.username, '-'), a.hours) FROM "
               "activities a JOIN classes c ON c.id = a.class_id JOIN subjects s ON s.id = "
               "a.subject_id LEFT JOIN teachers t ON t.id = a.teacher_id ORDER BY 1")};
  };
  for (const std::string format : {"", "?for=spreadsheets"}) {
    SCOPED_TRACE(format.empty() ? "plain" : "for spreadsheets");
    SetUp();
    school();
    const auto before = rows();
    std::map<std::string, std::string> exported;
    for (const char* list : {"teachers", "classes", "subjects", "activities"}) {
      Answer answer = send("GET", std::string("/export/") + list + ".csv" + format);
      ASSERT_EQ(answer.status, 200u);
      EXPECT_EQ(answer.body.starts_with("\xEF\xBB\xBF"), !format.empty()) << list;
      exported[list] = answer.body;
    }
    EXPECT_TRUE(contains(exported["teachers"], format.empty() ? "Name,Surname" : "Name;Surname"));
    SetUp();  // an empty copy of the school
    for (const char* list : {"teachers", "classes", "subjects", "activities"}) {
      Answer imported = send("POST", std::string("/") + list + "/import",
                             multipart(std::string(list) + "_import", exported[list]), kUploadType);
      EXPECT_EQ(imported.status, 303u) << list << ": " << imported.body.substr(0, 200);
    }
    EXPECT_EQ(rows(), before);
  }
}

TEST_F(AppExports, EmptyListsAreAHeaderRow) {
  for (const char* list : {"teachers", "classes", "subjects", "activities"}) {
    SCOPED_TRACE(list);
    EXPECT_EQ(download(list).size(), 1u);
  }
  // Only GET: another method finds no export.
  EXPECT_EQ(send("POST", "/export/teachers.csv", "").status, 404u);
}

// Loads of the overview and the exports in this process, through the test's own
// handle, for a small school and for one with many more rows.
TEST_F(AppWorkload, StatementsDoNotGrowWithTheRows) {
  auto count = [&](auto load) {
    auto before = db_.StatementsSent();
    load();
    return db_.StatementsSent() - before;
  };
  using Load = std::function<void()>;
  std::string out;
  const std::vector<std::pair<std::string, Load>> loads{
      {"overview", [&] { (void)api::LoadWorkloadPage(db_); }},
      {"teachers", [&] { api::WriteTeachersCSV(db_, out); }},
      {"classes", [&] { api::WriteClassesCSV(db_, out); }},
      {"subjects", [&] { api::WriteSubjectsCSV(db_, out); }},
      {"activities", [&] { api::WriteActivitiesCSV(db_, out); }},
  };
  smallSchool();
  std::vector<std::uint64_t> small;
  for (const auto& [name, load] : loads) small.push_back(count(load));
  for (int i = 0; i < 30; ++i) {
    Teacher t = teacher("Name" + std::to_string(i), "Surname" + std::to_string(i));
    Class c = schoolClass("C" + std::to_string(i), t.ID);
    Subject s = subject("S" + std::to_string(i));
    activity(t.ID, c, s, 2);
    activity(i % 2 ? 0 : t.ID, c, math, 1);
  }
  for (std::size_t i = 0; i < loads.size(); ++i) {
    EXPECT_EQ(count(loads[i].second), small[i]) << loads[i].first;
  }
  EXPECT_EQ(small[0], 4u) << "the overview reads four tables";
}

}  // namespace
}  // namespace zeltra::testing
