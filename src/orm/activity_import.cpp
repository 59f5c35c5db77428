#include "orm/activity_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "orm/form_rules.hpp"
#include "orm/records.hpp"
#include "orm/workload.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::orm {
namespace {

using store::Outcome;

// A value as an error message quotes it: cut short, control characters spelt out,
// so that one hostile cell cannot make the message huge or break its line.
std::string shown(std::string_view value) {
  constexpr std::size_t kMaxShown = 60;
  std::string out = "\"";
  std::size_t at = 0;
  for (; at < value.size() && at < kMaxShown; ++at) {
    const unsigned char c = static_cast<unsigned char>(value[at]);
    if (c < 0x20 || c == 0x7f)
      out += fmt::format("\\x{:02x}", c);
    else
      out += static_cast<char>(c);
  }
  if (at < value.size()) {
    // Back to the start of a character, so that the cut leaves valid UTF-8.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xc0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xc0) out.pop_back();
    out += "…";
  }
  return out + "\"";
}

std::string teacherName(const Teacher& t) {
  return t.Surname + " " + t.Name;
}

// The stored records the rows are matched against, each table read once.
struct Stored {
  SchoolRecords school;
  std::map<std::string, std::vector<const Class*>, std::less<>> classByName;
  std::map<std::string, std::vector<const Subject*>, std::less<>> subjectByName;
  std::map<std::string, std::vector<const Teacher*>, std::less<>> teacherByUsername;

  Stored() = default;
  Stored(const Stored&) = delete;
  Stored& operator=(const Stored&) = delete;

  Result<void> Read(const store::DB& db) {
    auto read = ReadSchoolRecords(db);
    if (!read) return read.error();
    school = std::move(*read);
    for (const Class& c : school.classes) classByName[c.Name].push_back(&c);
    for (const Subject& s : school.subjects) subjectByName[s.Name].push_back(&s);
    for (const Teacher& t : school.teachers) teacherByUsername[t.Username].push_back(&t);
    return {};
  }
};

// One row matched to stored records.
struct PlannedActivity {
  std::int64_t line = 0;
  const Class* schoolClass = nullptr;
  const Subject* subject = nullptr;
  const Teacher* teacher = nullptr;  // none for an unassigned activity
  std::int64_t hours = 0;
};

// What makes two activities the same: class, subject and teacher (0 for none).
using ActivityKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

std::string lineError(std::int64_t line, std::string_view message) {
  return fmt::format("line {}: {}", line, message);
}

// The one record of `byName` under `name`. `missing` and `several` word the two
// failures: "no class named", "classes are named".
template <class R>
Result<const R*> match(const std::map<std::string, std::vector<const R*>, std::less<>>& byName,
                       std::string_view name, std::string_view missing, std::string_view several) {
  auto found = byName.find(name);
  if (found == byName.end()) return Error(fmt::format("{} {}", missing, shown(name)));
  if (found->second.size() > 1) {
    return Error(fmt::format("{} {} {}", found->second.size(), several, shown(name)));
  }
  return found->second.front();
}

// The weekly hours the activity form offers (ValidHours).
Result<std::int64_t> hoursOf(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t hours = 0;
  const char* end = digits.data() + digits.size();
  // Out of range, from_chars still reads every digit: too many hours, not a fraction.
  auto [at, fault] = std::from_chars(digits.data(), end, hours);
  if (digits.empty() || at != end || fault == std::errc::invalid_argument) {
    return Error(fmt::format("the hours {} are not a whole number", shown(text)));
  }
  if (fault == std::errc::result_out_of_range || hours < kMinHours || hours > kMaxHours) {
    return Error(
        fmt::format("the hours {} are not between {} and {}", shown(text), kMinHours, kMaxHours));
  }
  return hours;
}

std::string_view cell(const datasource::Row& row, const std::string& column) {
  return row.Find(column).value_or(std::string_view());
}

// Every row matched to stored records, or the first row that cannot be.
// A repeated class, subject and teacher is refused rather than added again: it
// would silently double the teacher's hours, as importing one file twice would.
Result<std::vector<PlannedActivity>> planImport(const datasource::edt::EDT& file,
                                                const Stored& stored) {
  const auto records = file.Records();
  for (const std::string* column : {&kActivityClassColumn, &kActivitySubjectColumn,
                                    &kActivityTeacherColumn, &kActivityHoursColumn}) {
    if (!file.Column(*column)) {
      return Error(fmt::format("the header has no column {}", shown(*column)));
    }
  }
  std::map<ActivityKey, const Activity*> storedKeys;
  for (const Activity& a : stored.school.activities) {
    storedKeys.emplace(ActivityKey{a.ClassID, a.SubjectID, a.TeacherID}, &a);
  }
  std::map<ActivityKey, std::int64_t> fileKeys;  // to the line that had it first

  std::vector<PlannedActivity> plan;
  plan.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const datasource::Row row = records[i];
    PlannedActivity planned;
    planned.line = file.Line(i);
    auto fail = [&](const std::string& message) { return Error(lineError(planned.line, message)); };

    auto schoolClass =
        match(stored.classByName, unicode::TrimSpace(cell(row, kActivityClassColumn)),
              "no class named", "classes are named");
    if (!schoolClass) return fail(schoolClass.error().message);
    planned.schoolClass = *schoolClass;
    auto subject =
        match(stored.subjectByName, unicode::TrimSpace(cell(row, kActivitySubjectColumn)),
              "no subject named", "subjects are named");
    if (!subject) return fail(subject.error().message);
    planned.subject = *subject;
    const std::string_view username = unicode::TrimSpace(cell(row, kActivityTeacherColumn));
    if (!username.empty()) {
      auto teacher = match(stored.teacherByUsername, username, "no teacher has the user name",
                           "teachers have the user name");
      if (!teacher) return fail(teacher.error().message);
      planned.teacher = *teacher;
    }
    auto hours = hoursOf(unicode::TrimSpace(cell(row, kActivityHoursColumn)));
    if (!hours) return fail(hours.error().message);
    planned.hours = *hours;

    const ActivityKey key{planned.schoolClass->ID, planned.subject->ID,
                          planned.teacher ? planned.teacher->ID : 0};
    if (auto earlier = fileKeys.find(key); earlier != fileKeys.end()) {
      return fail(fmt::format("the same class, subject and teacher as line {}", earlier->second));
    }
    fileKeys.emplace(key, planned.line);
    if (auto existing = storedKeys.find(key); existing != storedKeys.end()) {
      return fail(fmt::format("the activity {} already gives this class and subject to {}",
                              shown(existing->second->Name),
                              planned.teacher ? "this teacher" : "no teacher"));
    }
    plan.push_back(planned);
  }
  return plan;
}

// Saves every planned activity as the activity form saves a new one: an empty row
// first, then the named save that runs the bookkeeping. A save the store refuses,
// or its bookkeeping, fails with the row's line.
Result<std::vector<Activity>> saveAll(const store::Tx& tx,
                                      const std::vector<PlannedActivity>& plan) {
  std::vector<Activity> saved;
  saved.reserve(plan.size());
  for (const PlannedActivity& planned : plan) {
    Activity activity;
    auto done = Outcome(tx.Create(activity));
    if (done) {
      activity.TeacherID = planned.teacher ? planned.teacher->ID : 0;
      activity.Hours = planned.hours;
      done = SaveNamed(tx, activity, *planned.schoolClass, *planned.subject);
    }
    if (!done) return Error(lineError(planned.line, done.error().message));
    saved.push_back(std::move(activity));
  }
  return saved;
}

// The preview's rows: what each planned activity was saved as.
std::vector<ImportedActivity> importedRows(const std::vector<PlannedActivity>& plan,
                                           const std::vector<Activity>& saved) {
  std::vector<ImportedActivity> rows;
  rows.reserve(saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const PlannedActivity& planned = plan[i];
    ImportedActivity row;
    row.Line = planned.line;
    row.Name = saved[i].Name;
    row.Class = planned.schoolClass->Name;
    row.Subject = planned.subject->Name;
    if (planned.teacher != nullptr) {
      row.Teacher = teacherName(*planned.teacher);
      row.Username = planned.teacher->Username;
    }
    row.Hours = planned.hours;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

Result<std::size_t> ImportActivities(const store::DB& db, const datasource::edt::EDT& file) {
  std::size_t imported = 0;
  auto done = db.Transaction([&](const store::Tx& tx) -> Result<void> {
    // The check for stored activities and the saves are one step against other imports.
    if (auto held = HoldActivityImports(tx); !held) return held;
    Stored stored;
    if (auto read = stored.Read(tx); !read) return read;
    auto plan = planImport(file, stored);
    if (!plan) return plan.error();
    auto saved = saveAll(tx, *plan);
    if (!saved) return saved.error();
    imported = saved->size();
    return {};
  });
  if (auto failed = Outcome(done); !failed) return failed.error();
  return imported;
}

Result<ActivityImportPreview> PreviewActivityImport(const store::DB& db,
                                                    const datasource::edt::EDT& file) {
  return db.RolledBackTransaction([&](const store::Tx& tx) -> Result<ActivityImportPreview> {
    Stored stored;
    if (auto read = stored.Read(tx); !read) return read.error();
    auto plan = planImport(file, stored);
    if (!plan) return plan.error();
    auto saved = saveAll(tx, *plan);
    if (!saved) return saved.error();
    ActivityImportPreview preview;
    preview.activities = importedRows(*plan, *saved);
    std::vector<Teacher> after;
    if (auto found = Outcome(tx.Find(after)); !found) return found.error();
    std::map<std::uint64_t, std::int64_t> newHours;
    for (const Teacher& t : after) newHours[t.ID] = t.CurrHours;
    for (const Teacher& t : stored.school.teachers) {
      if (newHours[t.ID] == t.CurrHours) continue;
      preview.teachers.push_back({t.ID, teacherName(t), t.Hours, t.CurrHours, newHours[t.ID]});
    }
    std::sort(preview.teachers.begin(), preview.teachers.end(),
              [](const auto& a, const auto& b) { return a.Teacher < b.Teacher; });
    return preview;
  });
}

}  // namespace zeltra::orm
