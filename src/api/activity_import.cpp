// The activity import: a CSV list of class, subject, teacher and hours becomes one
// activity per row, saved as the activity form saves one. Unlike the other imports
// the file goes in whole or not at all: a half-imported timetable is worse than none.
// Every row is matched against the stored records before the first write, and the
// writes share one transaction.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/imports.hpp"
#include "datasource/edt/edt.hpp"
#include "detail/respond.hpp"
#include "detail/save_activity.hpp"
#include "detail/upload.hpp"
#include "orm/form_rules.hpp"
#include "orm/records.hpp"
#include "platform/http/redirect.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::api {
namespace {

using orm::Activity;
using orm::Class;
using orm::currDB;
using orm::Subject;
using orm::Teacher;

const std::string kField = "activities_import";

// The header names of the file, which the form shows; they are the row keys too.
const std::string kClassColumn = "class";
const std::string kSubjectColumn = "subject";
const std::string kTeacherColumn = "teacher";  // the user name; empty for none
const std::string kHoursColumn = "hours";

// The headers of the activities export, read as the columns above, so that an export
// imports back; its other columns are not read.
const datasource::edt::FieldMapping kExportHeaders = {{"Class", kClassColumn},
                                                      {"Subject", kSubjectColumn},
                                                      {"Teacher's user name", kTeacherColumn},
                                                      {"Hours", kHoursColumn}};

// The weekly hours the activity form offers (orm::ValidHours).
using orm::kMaxHours;
using orm::kMinHours;

// A large school has a few thousand activities; each costs about ten statements in
// the one transaction, so a longer list is refused before it is even parsed.
constexpr std::size_t kMaxRows = 5000;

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
  std::vector<Class> classes;
  std::vector<Subject> subjects;
  std::vector<Teacher> teachers;
  std::vector<Activity> activities;
  std::map<std::string, std::vector<const Class*>, std::less<>> classByName;
  std::map<std::string, std::vector<const Subject*>, std::less<>> subjectByName;
  std::map<std::string, std::vector<const Teacher*>, std::less<>> teacherByUsername;

  explicit Stored(const store::DB& db) {
    check(db.Find(classes));
    check(db.Find(subjects));
    check(db.Find(teachers));
    check(db.Find(activities));
    for (const Class& c : classes) classByName[c.Name].push_back(&c);
    for (const Subject& s : subjects) subjectByName[s.Name].push_back(&s);
    for (const Teacher& t : teachers) teacherByUsername[t.Username].push_back(&t);
  }
  Stored(const Stored&) = delete;
  Stored& operator=(const Stored&) = delete;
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

// The file's rows; a list too long or not CSV fails before any read of the tables,
// one too long as soon as its rows are counted past the most an import takes.
Result<datasource::edt::EDT> readRows(std::string_view content) {
  return datasource::edt::NewImporter(content, kExportHeaders, importLimits(kMaxRows));
}

// Every row matched to stored records, or the first row that cannot be: its class,
// subject or teacher is not there (or not alone under its name), its hours are not
// a whole number in range, or it repeats an activity of the file or of the tables.
// A repeated class, subject and teacher is refused rather than added again: it
// would silently double the teacher's hours, as importing one file twice would.
Result<std::vector<PlannedActivity>> planImport(const datasource::edt::EDT& file,
                                                const Stored& stored) {
  const auto records = file.Records();
  for (const std::string* column :
       {&kClassColumn, &kSubjectColumn, &kTeacherColumn, &kHoursColumn}) {
    if (!file.Column(*column)) {
      return Error(fmt::format("the header has no column {}", shown(*column)));
    }
  }
  std::map<ActivityKey, const Activity*> storedKeys;
  for (const Activity& a : stored.activities) {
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

    auto schoolClass = match(stored.classByName, unicode::TrimSpace(cell(row, kClassColumn)),
                             "no class named", "classes are named");
    if (!schoolClass) return fail(schoolClass.error().message);
    planned.schoolClass = *schoolClass;
    auto subject = match(stored.subjectByName, unicode::TrimSpace(cell(row, kSubjectColumn)),
                         "no subject named", "subjects are named");
    if (!subject) return fail(subject.error().message);
    planned.subject = *subject;
    const std::string_view username = unicode::TrimSpace(cell(row, kTeacherColumn));
    if (!username.empty()) {
      auto teacher = match(stored.teacherByUsername, username, "no teacher has the user name",
                           "teachers have the user name");
      if (!teacher) return fail(teacher.error().message);
      planned.teacher = *teacher;
    }
    auto hours = hoursOf(unicode::TrimSpace(cell(row, kHoursColumn)));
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
// first, then the named save that runs the bookkeeping. A save the store refuses
// fails the request with the row's line.
std::vector<Activity> saveAll(const store::Tx& tx, const std::vector<PlannedActivity>& plan) {
  std::vector<Activity> saved;
  saved.reserve(plan.size());
  for (const PlannedActivity& planned : plan) {
    Activity activity;
    try {
      check(tx.Create(activity));
      activity.TeacherID = planned.teacher ? planned.teacher->ID : 0;
      activity.Hours = planned.hours;
      saveActivity(tx, activity, *planned.schoolClass, *planned.subject);
    } catch (const std::runtime_error& failure) {
      // The store's refusal, or a bookkeeping hook's.
      http::Panic(lineError(planned.line, failure.what()));
    }
    saved.push_back(std::move(activity));
  }
  return saved;
}

// Thrown to end the preview's transaction, which must never commit.
struct RollBack {};

// Runs the import on a transaction, reads what it made, and rolls it all back.
void previewImport(ActivityImportPreviewPage& page, const datasource::edt::EDT& rows) {
  auto done = currDB.Transaction([&](const store::Tx& tx) {
    Stored stored(tx);
    auto plan = planImport(rows, stored);
    if (!plan) {
      page.Failed = true;
      page.Error = plan.error().message;
      throw RollBack{};
    }
    std::vector<Activity> saved = saveAll(tx, *plan);
    for (std::size_t i = 0; i < saved.size(); ++i) {
      const PlannedActivity& planned = (*plan)[i];
      PreviewActivity shownRow;
      shownRow.Line = planned.line;
      shownRow.Name = saved[i].Name;
      shownRow.Class = planned.schoolClass->Name;
      shownRow.Subject = planned.subject->Name;
      if (planned.teacher != nullptr) {
        shownRow.Teacher = teacherName(*planned.teacher);
        shownRow.Username = planned.teacher->Username;
      }
      shownRow.Hours = planned.hours;
      page.Activities.push_back(std::move(shownRow));
    }
    std::vector<Teacher> after;
    check(tx.Find(after));
    std::map<std::uint64_t, std::int64_t> newHours;
    for (const Teacher& t : after) newHours[t.ID] = t.CurrHours;
    for (const Teacher& t : stored.teachers) {
      if (newHours[t.ID] == t.CurrHours) continue;
      page.Teachers.push_back({t.ID, teacherName(t), t.Hours, t.CurrHours, newHours[t.ID]});
    }
    std::sort(page.Teachers.begin(), page.Teachers.end(),
              [](const auto& a, const auto& b) { return a.Teacher < b.Teacher; });
    throw RollBack{};
  });
  // Reached only when the transaction could not begin.
  check(done);
  http::Panic("the preview's transaction was not rolled back");
}

}  // namespace

void activitiesImportHandler(http::ResponseWriter& w, http::Request& r) {
  ReleaseMemoryAfterwards release(r);
  http::MultipartForm form;
  auto rows = readRows(uploadedFile(r, kField, form).content);
  if (!rows) http::Panic(ImportFailure(rows.error().message, 0));
  std::size_t imported = 0;
  try {
    check(currDB.Transaction([&](const store::Tx& tx) {
      // The check for stored activities and the saves are one step against other imports.
      orm::HoldActivityImports(tx);
      Stored stored(tx);
      auto plan = planImport(*rows, stored);
      if (!plan) http::Panic(plan.error().message);
      imported = saveAll(tx, *plan).size();
    }));
  } catch (const http::Failure& failure) {
    // Whatever failed, the transaction took every row with it.
    http::Panic(ImportFailure(failure.what(), 0));
  }
  SetNotice(w, fmt::format("{} {} imported", imported, imported == 1 ? "activity" : "activities"));
  http::Redirect(w, r, "/activities", 303);
}

void activitiesImportPreviewHandler(http::ResponseWriter& w, http::Request& r) {
  ReleaseMemoryAfterwards release(r);
  http::MultipartForm form;
  const http::FilePart& file = uploadedFile(r, kField, form);
  ActivityImportPreviewPage page;
  page.FileName = file.fileName;
  page.Field = kField;
  page.ImportUrl = "/activities/import";
  {
    // The rows are let go before the page is made, which holds the file once more.
    auto rows = readRows(file.content);
    if (!rows) {
      page.Failed = true;
      page.Error = rows.error().message;
    } else {
      page.Rows = static_cast<std::int64_t>(rows->Records().size());
      page.File = DescribeFile(*rows, {kClassColumn, kSubjectColumn, kTeacherColumn, kHoursColumn});
      try {
        previewImport(page, *rows);
      } catch (const RollBack&) {
      } catch (const http::Failure& failure) {
        // A row the store refused; the transaction is rolled back already.
        page.Failed = true;
        page.Error = failure.what();
      }
    }
  }
  // Only a file that imports is offered for import again.
  if (!page.Failed) page.Content = carriedFile(file.content);
  releaseUpload(r, form);
  reservePreviewPage(w, page.Content, page.Activities.size());
  renderPage(w, r, "activities_import_preview", page);
}

}  // namespace zeltra::api
