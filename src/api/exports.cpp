// The CSV exports: each list read in a fixed number of statements, written through
// the CSV writer, and answered as a download named after the list and the day.
#include "api/exports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <ctime>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/sort.hpp"
#include "api/workload.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "orm/workload.hpp"
#include "platform/csv/writer.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::api {
namespace {

using orm::Activity;
using orm::Class;
using orm::Subject;
using orm::Teacher;

constexpr std::string_view kInCell = "; ";
// What a cell says for a related record that was deleted since, rather than nothing,
// which would read as none.
constexpr std::string_view kDeleted = "(deleted)";

void header(csv::Writer& out, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) out.Text(name);
  out.EndRecord();
}

std::string fullName(const Teacher& t) {
  if (t.Surname.empty() || t.Name.empty()) return t.Surname + t.Name;
  return t.Surname + " " + t.Name;
}

// The names of a loaded many-to-many list, sorted and joined.
template <class R>
std::string joined(const orm::Many<R>& records, std::string (*name)(const R&)) {
  if (!records) return {};
  std::vector<std::string> names;
  names.reserve(records->size());
  for (const auto& r : *records) names.push_back(name(*r));
  SortByKey(names, [](const std::string& name) { return unicode::ToLower(name); });
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += kInCell;
    text += name;
  }
  return text;
}

std::string nameOf(const Class& c) {
  return c.Name;
}
std::string nameOf(const Subject& s) {
  return s.Name;
}

// The server's local date, as YYYY-MM-DD.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Whether the request asks for the list as spreadsheets open it: "?for=spreadsheets".
bool forSpreadsheets(const http::Request& r) {
  return r.FormValue("for") == "spreadsheets";
}

// The list as a download: plain CSV, or for spreadsheets what one in a European
// language opens right: a byte-order mark (so that it reads UTF-8) and ";" between
// the fields.
void answerCSV(http::ResponseWriter& w, const http::Request& r, std::string_view list,
               void (*write)(const store::DB&, std::string&, char)) {
  const bool spreadsheet = forSpreadsheets(r);
  std::string body = spreadsheet ? "\xEF\xBB\xBF" : "";
  write(orm::currDB, body, spreadsheet ? ';' : ',');
  w.Header().Set("Content-Type", "text/csv; charset=utf-8");
  w.Header().Set("Content-Disposition",
                 fmt::format("attachment; filename=\"{}-{}.csv\"", list, today()));
  w.WriteMoved(std::move(body));
}

}  // namespace

void WriteTeachersCSV(const store::DB& db, std::string& out, char separator) {
  std::vector<Teacher> teachers;
  check(db.Preload(&Teacher::Classes).Preload(&Teacher::Subjects).Find(teachers));
  SortByLowered(teachers, &Teacher::Surname);
  csv::Writer w(out, separator);
  header(w, {"Name", "Surname", "User name", "E-mail", "Telephone", "Hours", "Current hours",
             "Classes", "Subjects"});
  for (Teacher& t : teachers) {
    w.Text(t.Name).Text(t.Surname).Text(t.Username).Text(t.Email).Text(t.TelephoneNumber);
    w.Number(t.Hours).Number(t.CurrHours);
    w.Text(joined(t.Classes, &nameOf)).Text(joined(t.Subjects, &nameOf));
    w.EndRecord();
  }
}

void WriteClassesCSV(const store::DB& db, std::string& out, char separator) {
  std::vector<Class> classes;
  std::vector<Teacher> teachers;
  std::vector<Activity> activities;
  check(db.Preload(&Class::Teachers).Find(classes));
  check(db.Find(teachers));
  check(db.Find(activities));
  SortByLowered(classes, &Class::Name);
  const orm::StoredIDs teacherAt(teachers);
  const std::vector<HoursSum> sums = SumHours(classes, activities, &Activity::ClassID);
  auto person = [&](std::uint64_t id) {
    if (id == 0) return std::string();
    std::size_t t = teacherAt.Find(id);
    return t == orm::StoredIDs::kNone ? std::string(kDeleted) : fullName(teachers[t]);
  };
  csv::Writer w(out, separator);
  header(w, {"Name", "Coordinator", "Minuter", "Teachers", "Activities", "Hours"});
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const Class& c = classes[i];
    w.Text(c.Name).Text(person(c.CoordinatorID)).Text(person(c.MinuterID));
    w.Text(joined(c.Teachers, &fullName)).Number(sums[i].Activities).Number(sums[i].Hours);
    w.EndRecord();
  }
}

void WriteSubjectsCSV(const store::DB& db, std::string& out, char separator) {
  std::vector<Subject> subjects;
  std::vector<Activity> activities;
  check(db.Preload(&Subject::Teachers).Find(subjects));
  check(db.Find(activities));
  SortByLowered(subjects, &Subject::Name);
  const std::vector<HoursSum> sums = SumHours(subjects, activities, &Activity::SubjectID);
  csv::Writer w(out, separator);
  header(w, {"Name", "Teachers", "Activities", "Hours"});
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    w.Text(subjects[i].Name).Text(joined(subjects[i].Teachers, &fullName));
    w.Number(sums[i].Activities).Number(sums[i].Hours).EndRecord();
  }
}

namespace {

// A class's or subject's name and its place in the order of lower-cased names.
struct Named {
  const std::string* name;  // null for none chosen, or one deleted since
  std::size_t place;
};
const Named kUnnamed{nullptr, 0};

// Each record's name and place in the order of lower-cased names, in the records'
// order: found once rather than a name lower-cased and compared for every activity.
// Equal names share a place; no name sorts as the empty one, first.
template <class R>
std::vector<Named> places(const std::vector<R>& records) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    order.emplace_back(unicode::ToLower(records[i].Name), i);
  std::sort(order.begin(), order.end());
  std::vector<Named> named(records.size());
  // The empty names sort first and keep place 0; each other name is one place on.
  static const std::string kNoName;
  std::size_t place = 0;
  const std::string* previous = &kNoName;
  for (const auto& [lowered, i] : order) {
    if (lowered != *previous) ++place;
    previous = &lowered;
    named[i] = Named{&records[i].Name, place};
  }
  return named;
}

// The class or subject with this id as a line shows it, found through `at`; kUnnamed
// for none chosen or one deleted since.
const Named& namedAs(const orm::StoredIDs& at, const std::vector<Named>& named, std::uint64_t id) {
  std::size_t found = at.Find(id);
  return found == orm::StoredIDs::kNone ? kUnnamed : named[found];
}

// Where an activity's line goes: by class, then subject, each by its lower-cased
// name, then by id; `line` is its place among the lines as they were written. Ids
// and places have 32 bits, like the id columns.
struct LinePlace {
  std::uint32_t classPlace, subjectPlace, id;
  std::uint32_t line;
};

// Sorts the lines into the export's order: a radix sort, least significant first
// (id, subject, class), over the bits each of them uses. Comparing the lines
// instead mispredicts a branch at about every other step: 9 ms for 70,000 of them,
// against four passes over them here.
void sortLines(std::vector<LinePlace>& lines) {
  constexpr unsigned kDigitBits = 11;
  constexpr std::uint32_t kDigit = (1u << kDigitBits) - 1;
  std::vector<LinePlace> sorted(lines.size());
  auto sortBy = [&](std::uint32_t LinePlace::*key) {
    std::uint32_t most = 0;
    for (const LinePlace& l : lines) most = std::max(most, l.*key);
    for (unsigned shift = 0; shift < unsigned(std::bit_width(most)); shift += kDigitBits) {
      std::array<std::size_t, kDigit + 1> next{};  // where each digit's lines go next
      for (const LinePlace& l : lines) ++next[(l.*key >> shift) & kDigit];
      std::size_t start = 0;
      for (std::size_t& n : next) start += std::exchange(n, start);
      for (const LinePlace& l : lines) sorted[next[(l.*key >> shift) & kDigit]++] = l;
      lines.swap(sorted);
    }
  };
  sortBy(&LinePlace::id);
  sortBy(&LinePlace::subjectPlace);
  sortBy(&LinePlace::classPlace);
}

// What a line shows of its teacher, made once per teacher rather than per line.
struct TeacherShown {
  std::string fullName;
  std::string_view username;
};

}  // namespace

void WriteActivitiesCSV(const store::DB& db, std::string& out, char separator) {
  // Whole tables rather than preloads, which skip a relation no row names: the
  // statements stay the same whatever the rows.
  const orm::SchoolRecords school = check(orm::ReadSchoolRecords(db));
  csv::Writer w(out, separator);
  header(w, {"Name", "Class", "Subject", "Teacher", "Teacher's user name", "Hours"});

  // Each line is written as the activities come, then the lines are copied out in
  // order: writing them in order straight away would read each activity, its
  // teacher and their names from all over memory, one wait for memory after
  // another; a line copied reads one place.
  const orm::StoredIDs classAt(school.classes), subjectAt(school.subjects);
  const std::vector<Named> classNamed = places(school.classes);
  const std::vector<Named> subjectNamed = places(school.subjects);
  const orm::StoredIDs teacherAt(school.teachers);
  std::vector<TeacherShown> teachers;  // in the order of school.teachers
  teachers.reserve(school.teachers.size());
  for (const Teacher& t : school.teachers) teachers.push_back({fullName(t), t.Username});
  // Empty for an id of 0, which names no record.
  auto mark = [](std::uint64_t id) { return id == 0 ? std::string_view() : kDeleted; };
  std::string written;
  csv::Writer lines(written, separator);
  std::vector<std::size_t> lineStart;  // where each line begins, and the last ends
  lineStart.reserve(school.activities.size() + 1);
  std::vector<LinePlace> order;
  order.reserve(school.activities.size());
  for (const Activity& a : school.activities) {
    const Named& c = namedAs(classAt, classNamed, a.ClassID);
    const Named& s = namedAs(subjectAt, subjectNamed, a.SubjectID);
    order.push_back({static_cast<std::uint32_t>(c.place), static_cast<std::uint32_t>(s.place),
                     static_cast<std::uint32_t>(a.ID),
                     static_cast<std::uint32_t>(lineStart.size())});
    lineStart.push_back(written.size());
    lines.Text(a.Name);
    lines.Text(c.name ? std::string_view(*c.name) : mark(a.ClassID));
    lines.Text(s.name ? std::string_view(*s.name) : mark(a.SubjectID));
    if (std::size_t t = teacherAt.Find(a.TeacherID); t != orm::StoredIDs::kNone) {
      lines.Text(teachers[t].fullName).Text(teachers[t].username);
    } else {
      lines.Text(mark(a.TeacherID)).Text(mark(a.TeacherID));
    }
    lines.Number(a.Hours).EndRecord();
  }
  lineStart.push_back(written.size());
  sortLines(order);
  out.reserve(out.size() + written.size());
  constexpr std::size_t kAhead = 16;  // lines fetched ahead of the one copied
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) {
      __builtin_prefetch(written.data() + lineStart[order[i + kAhead].line]);
    }
    std::size_t begin = lineStart[order[i].line];
    out.append(written, begin, lineStart[order[i].line + 1] - begin);
  }
}

void teachersExportHandler(http::ResponseWriter& w, http::Request& r) {
  answerCSV(w, r, "teachers", &WriteTeachersCSV);
}
void classesExportHandler(http::ResponseWriter& w, http::Request& r) {
  answerCSV(w, r, "classes", &WriteClassesCSV);
}
void subjectsExportHandler(http::ResponseWriter& w, http::Request& r) {
  answerCSV(w, r, "subjects", &WriteSubjectsCSV);
}
void activitiesExportHandler(http::ResponseWriter& w, http::Request& r) {
  answerCSV(w, r, "activities", &WriteActivitiesCSV);
}

}  // namespace zeltra::api
