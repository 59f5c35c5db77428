// Renders a list page of 1,000 teachers (3 classes and 3 subjects each, a table
// row with links and attributes) three ways and reports the median time of each:
//   - our engine, reading the described records in place;
//   - kainjow mustache from an equivalent template over data built beforehand;
//   - a hand-written loop appending the same HTML, escaped, to one string.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <kainjow/mustache.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/html/template.hpp"

namespace bench {

// Base of Class, Subject and Teacher, so `{{.ID}}` in a template finds this field in all three.
// makePage sets only ID; the time points stay at the epoch and DeletedAt stays empty.
struct RecordBase {
  std::uint64_t ID = 0;
  std::chrono::system_clock::time_point CreatedAt;
  std::chrono::system_clock::time_point UpdatedAt;
  std::optional<std::chrono::system_clock::time_point> DeletedAt;
};
// Boost.Describe lists the bases first, then the type's own members. The engine looks fields up by
// these names, so a field a template uses has to be listed here or in a described base.
BOOST_DESCRIBE_STRUCT(RecordBase, (), (ID, CreatedAt, UpdatedAt, DeletedAt))

struct Credential {
  std::string Name, Surname, Username, Password, Email, TelephoneNumber;
};
BOOST_DESCRIBE_STRUCT(Credential, (), (Name, Surname, Username, Password, Email, TelephoneNumber))

struct Class : RecordBase {
  std::string Name;
  std::uint64_t CoordinatorID = 0;
};
BOOST_DESCRIBE_STRUCT(Class, (RecordBase), (Name, CoordinatorID))

struct Subject : RecordBase {
  std::string Name;
};
BOOST_DESCRIBE_STRUCT(Subject, (RecordBase), (Name))

struct Teacher : RecordBase, Credential {
  int CurrHours = 0;
  // makePage fills both optionals for every teacher. mustacheData and handWritten dereference them
  // unchecked, so a teacher without a value here would be undefined behaviour there.
  std::optional<std::vector<Class>> Classes;
  std::optional<std::vector<Subject>> Subjects;
};
BOOST_DESCRIBE_STRUCT(Teacher, (RecordBase, Credential), (CurrHours, Classes, Subjects))

struct TeachersPage {
  std::vector<Teacher> Teachers;
  int NumOfTeachers = 0;
};
BOOST_DESCRIBE_STRUCT(TeachersPage, (), (Teachers, NumOfTeachers))

const char* const kOurs = R"(<table class="table">
<caption>{{.NumOfTeachers}} teachers</caption>
<tr><th>Name</th><th>E-mail</th><th>Hours</th><th>Classes</th><th>Subjects</th><th></th></tr>
{{range .Teachers}}<tr id="t{{.ID}}"><td><a href="/teachers/{{.ID}}">{{.Surname}}, {{.Name}}</a></td><td>{{.Email}}</td><td class="num">{{.CurrHours}}</td>
<td>{{range .Classes}}<a href="/classes/{{.ID}}">{{.Name}}</a> {{end}}</td>
<td>{{range .Subjects}}<a href="/subjects/{{.ID}}">{{.Name}}</a> {{end}}</td>
<td><a class="button" href="/teachers/{{.ID}}/update">Edit</a></td></tr>
{{end}}</table>
)";

// Inside a section a name resolves to the innermost item first, so `{{id}}` within classes is the
// class's id, not the teacher's. The keys must match those set in mustacheData.
const char* const kMustache = R"(<table class="table">
<caption>{{count}} teachers</caption>
<tr><th>Name</th><th>E-mail</th><th>Hours</th><th>Classes</th><th>Subjects</th><th></th></tr>
{{#teachers}}<tr id="t{{id}}"><td><a href="/teachers/{{id}}">{{surname}}, {{name}}</a></td><td>{{email}}</td><td class="num">{{hours}}</td>
<td>{{#classes}}<a href="/classes/{{id}}">{{name}}</a> {{/classes}}</td>
<td>{{#subjects}}<a href="/subjects/{{id}}">{{name}}</a> {{/subjects}}</td>
<td><a class="button" href="/teachers/{{id}}/update">Edit</a></td></tr>
{{/teachers}}</table>
)";
// Builds the same page on every run, with no random input, so times and byte counts can be
// compared between runs. Some names hold characters that need escaping, others letters outside
// ASCII.
TeachersPage makePage() {
  const char* names[] = {"Ada", "Zoë", "Jürgen", "Mary-Jane", "Tom & Jerry", "Li"};
  const char* surnames[] = {"Lovelace", "O'Neil", "Müller", "Smith", "<Brown>", "Wang"};
  TeachersPage page;
  for (int i = 0; i < 1000; ++i) {
    Teacher t;
    t.ID = std::uint64_t(i + 1);
    t.Name = names[i % 6];
    // The surname moves on once per six teachers, which gives 36 different pairs before they
    // repeat: i = 7 takes names[1] and surnames[1], "O'Neil, Zoë".
    t.Surname = surnames[(i / 6) % 6];
    t.Username = "user." + std::to_string(i + 1);
    t.Email = t.Username + "@school.example.org";
    t.CurrHours = 12 + i % 7;
    t.Classes.emplace();
    t.Subjects.emplace();
    for (int k = 0; k < 3; ++k) {
      Class c;
      // IDs run from 1 to 40 and wrap around: i = 13 gives 40, 1 and 2 for k = 0, 1 and 2.
      c.ID = std::uint64_t((i * 3 + k) % 40 + 1);
      c.Name = std::to_string(k + 1) + char('A' + i % 5);
      t.Classes->push_back(c);
      Subject s;
      s.ID = std::uint64_t((i + k) % 25 + 1);
      s.Name = k == 0 ? "Maths" : k == 1 ? "Physics" : "Art & Music";
      t.Subjects->push_back(s);
    }
    page.Teachers.push_back(std::move(t));
  }
  page.NumOfTeachers = int(page.Teachers.size());
  return page;
}

// Copies the page into mustache's own tree of objects and lists, with numbers turned into strings.
// main calls it once, before any timing, so the mustache figure leaves this cost out.
kainjow::mustache::data mustacheData(const TeachersPage& page) {
  using kainjow::mustache::data;
  // push_back needs a list, so the type is given here; row and root are left as plain objects that
  // take named values through set.
  data teachers = data::type::list;
  for (const Teacher& t : page.Teachers) {
    data row;
    row.set("id", std::to_string(t.ID));
    row.set("name", t.Name);
    row.set("surname", t.Surname);
    row.set("username", t.Username);
    row.set("email", t.Email);
    row.set("hours", std::to_string(t.CurrHours));
    data classes = data::type::list;
    for (const Class& c : *t.Classes) {
      data d;
      d.set("id", std::to_string(c.ID));
      d.set("name", c.Name);
      classes.push_back(d);
    }
    data subjects = data::type::list;
    for (const Subject& s : *t.Subjects) {
      data d;
      d.set("id", std::to_string(s.ID));
      d.set("name", s.Name);
      subjects.push_back(d);
    }
    row.set("classes", classes);
    row.set("subjects", subjects);
    teachers.push_back(row);
  }
  data root;
  root.set("count", std::to_string(page.NumOfTeachers));
  root.set("teachers", teachers);
  return root;
}

// The hand-written page: the same bytes our engine writes.
void escape(std::string& out, std::string_view s) {
  // Start of the stretch not yet written. Plain characters are appended in one piece when a
  // special one turns up: "Tom & Jerry" goes out as "Tom ", "&amp;" and " Jerry".
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    switch (s[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        // The numeric forms for both quotes have to be the ones our engine writes, because main
        // compares the two outputs byte for byte.
        rep = "&#34;";
        break;
      case '\'':
        rep = "&#39;";
        break;
      default:
        // Continues the for loop, not just the switch, so the append below runs only for a
        // replaced character.
        continue;
    }
    out.append(s.data() + run, i - run);
    out.append(rep);
    run = i + 1;
  }
  // Writes what follows the last replacement, or the whole string if there was none.
  out.append(s.data() + run, s.size() - run);
}

void number(std::string& out, std::uint64_t n) {
  // The largest 64-bit value has 20 digits, so the conversion can't run out of room and its error
  // code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Only appends, so the caller clears `out` first. Any change to kOurs, even a space or line break,
// has to be repeated here or main stops at its comparison.
void handWritten(const TeachersPage& page, std::string& out) {
  out += "<table class=\"table\">\n<caption>";
  // number takes an unsigned value, so a negative count would print as a huge one; makePage takes
  // it from the vector's size.
  number(out, std::uint64_t(page.NumOfTeachers));
  out +=
      " teachers</caption>\n<tr><th>Name</th><th>E-mail</th><th>Hours</th><th>Classes</"
      "th><th>Subjects</th><th></th></tr>\n";
  for (const Teacher& t : page.Teachers) {
    out += "<tr id=\"t";
    number(out, t.ID);
    out += "\"><td><a href=\"/teachers/";
    number(out, t.ID);
    out += "\">";
    escape(out, t.Surname);
    out += ", ";
    escape(out, t.Name);
    out += "</a></td><td>";
    escape(out, t.Email);
    out += "</td><td class=\"num\">";
    number(out, std::uint64_t(t.CurrHours));
    out += "</td>\n<td>";
    for (const Class& c : *t.Classes) {
      out += "<a href=\"/classes/";
      number(out, c.ID);
      out += "\">";
      escape(out, c.Name);
      out += "</a> ";
    }
    out += "</td>\n<td>";
    for (const Subject& s : *t.Subjects) {
      out += "<a href=\"/subjects/";
      number(out, s.ID);
      out += "\">";
      escape(out, s.Name);
      out += "</a> ";
    }
    out += "</td>\n<td><a class=\"button\" href=\"/teachers/";
    number(out, t.ID);
    out += "/update\">Edit</a></td></tr>\n";
  }
  out += "</table>\n";
}

// Renders each way in turn, `runs` rounds, so that a change in the machine's speed
// meets all of them alike; gives each one's median in microseconds.
std::vector<double> medianMicros(int runs, const std::vector<std::function<void()>>& renders) {
  for (int i = 0; i < 3; ++i) {
    for (const auto& render : renders) render();  // warm up caches and buffers
  }
  std::vector<std::vector<double>> times(renders.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t k = 0; k < renders.size(); ++k) {
      auto start = std::chrono::steady_clock::now();
      renders[k]();
      auto end = std::chrono::steady_clock::now();
      times[k].push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    // The upper middle for an even count. `runs` must be at least 1, since an empty list has no
    // element to read.
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  // "--ours N" or "--hand N": only our engine or only the hand-written loop, N times
  // (for a profiler or a count of instructions).
  std::string_view only = argc == 3 ? std::string_view(argv[1]) : std::string_view();
  // Any other option, or a count that atoi reads as 0, leaves this at 0 and the full comparison
  // runs.
  int onlyRuns = only == "--ours" || only == "--hand" ? std::atoi(argv[2]) : 0;
  const TeachersPage page = makePage();

  zeltra::html::Set set;
  if (auto parsed = set.Parse("teachers", kOurs); !parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
    return 1;
  }
  std::string ours;
  // Room for 1 MiB up front, so that growing the string doesn't count in the measured times.
  ours.reserve(1 << 20);
  auto renderOurs = [&] {
    ours.clear();
    zeltra::html::StringWriter w(ours);
    if (auto done = set.Execute(w, "teachers", page); !done) {
      std::fprintf(stderr, "%s\n", done.error().message.c_str());
      // The lambda returns nothing to its caller, so a failed render ends the program here instead
      // of being timed.
      std::exit(1);
    }
  };

  kainjow::mustache::mustache tmpl(kMustache);
  const kainjow::mustache::data data = mustacheData(page);
  std::string theirs;
  theirs.reserve(1 << 20);
  auto renderMustache = [&] {
    theirs.clear();
    tmpl.render(data, [&](const std::string& s) { theirs += s; });
  };

  std::string hand;
  hand.reserve(1 << 20);
  auto renderHand = [&] {
    hand.clear();
    handWritten(page, hand);
  };

  // The setup above, mustache's data included, has already run and is part of a profile or count.
  // Comparing two values of N cancels it: the count for 200 minus that for 100 is 100 renders.
  if (onlyRuns > 0) {
    for (int i = 0; i < onlyRuns; ++i) {
      if (only == "--ours") {
        renderOurs();
      } else {
        renderHand();
      }
    }
    return 0;
  }
  renderOurs();
  renderMustache();
  renderHand();
  // Equal bytes show that both did the same work, without which their ratio would mean little. The
  // mustache output is not compared; only its size is printed.
  if (ours != hand) {
    std::fprintf(stderr, "our engine and the hand-written loop differ\n");
    return 1;
  }
  if (!tmpl.is_valid()) {
    std::fprintf(stderr, "mustache: %s\n", tmpl.error_message().c_str());
    return 1;
  }

  // Odd, so the median is a real middle sample: index 50, with 50 times on either side.
  const int runs = 101;
  // The order here fixes the indices read below. The lambdas are copied but capture by reference,
  // so they still write to ours, theirs and hand.
  auto medians = medianMicros(runs, {renderOurs, renderMustache, renderHand});
  double usOurs = medians[0], usMustache = medians[1], usHand = medians[2];

  std::printf("list page: 1000 teachers, %zu bytes (ours = hand-written), %zu bytes (mustache)\n",
              ours.size(), theirs.size());
  std::printf("median of %d renders of each, taken in turn:\n", runs);
  std::printf("  ours         %9.1f us\n", usOurs);
  std::printf("  mustache     %9.1f us\n", usMustache);
  std::printf("  hand-written %9.1f us\n", usHand);
  // Below 1 our engine is the faster: 200 us against 1000 us prints 0.200. The targets are only
  // printed; missing one doesn't change the exit code.
  std::printf("ours/mustache     %.3f (target <= 0.3)\n", usOurs / usMustache);
  std::printf("ours/hand-written %.3f (target <= 1.2)\n", usOurs / usHand);
  return 0;
}
