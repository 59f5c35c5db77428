#include "orm/teacher.hpp"

#include <fmt/format.h>

#include "config/settings.hpp"
#include "orm/records.hpp"
#include "orm/workload.hpp"

namespace zeltra::orm {

using store::Outcome;

namespace {

// Issues of this type are cleared with their teacher.
constexpr std::uint64_t kIssueTypeClearedOnDelete = 7;

}  // namespace

void Teacher::generateCredential() {
  Username = GenerateUsername();
  Password = GenerateSaltedPassword(Username);
  Email = fmt::format("{}@{}", Username, config::Domain);
}

void Teacher::BeforeCreate(const store::Tx&) {
  generateCredential();
}

void Teacher::BeforeUpdate(const store::Tx&) {
  generateCredential();
}

Result<void> Teacher::AfterDelete(const store::Tx& tx) {
  std::vector<Issue> issues;
  if (auto found =
          Outcome(tx.Where("type = ?", kIssueTypeClearedOnDelete).For(*this).Related(issues));
      !found) {
    return found;
  }
  if (issues.empty()) return {};
  return Outcome(tx.Delete(issues));
}

void Teacher::CheckForIssues(const store::DB&) {}

Result<void> Teacher::Restore(const store::Tx& tx) {
  if (auto done = Outcome(tx.Restore(*this)); !done) return done;
  std::vector<Activity> activities;
  if (auto done = Outcome(tx.For(*this).Related(activities)); !done) return done;
  for (const Activity& activity : activities) {
    // A class or subject in the trash is left as it is: deleting it unlinked nothing.
    Class schoolClass;
    if (auto found = tx.First(schoolClass, activity.ClassID); !store::NotFound(found)) {
      if (auto done = Outcome(found); !done) return done;
      if (auto done = Outcome(tx.For(*this).Link(&Teacher::Classes, schoolClass)); !done) {
        return done;
      }
    }
    Subject subject;
    if (auto found = tx.First(subject, activity.SubjectID); !store::NotFound(found)) {
      if (auto done = Outcome(found); !done) return done;
      if (auto done = Outcome(tx.For(*this).Link(&Teacher::Subjects, subject)); !done) {
        return done;
      }
    }
  }
  return CalcHours(tx);
}

Result<std::int64_t> Teacher::HeldHours(const store::Tx& tx) {
  // The row is held first, so that two changes of the teacher's activities at once
  // take turns, and each sums what the other committed.
  if (auto held = Outcome(tx.Hold<Teacher>({ID})); !held) return held.error();
  std::vector<Activity> activities;
  if (auto found = Outcome(tx.For(*this).Related(activities)); !found) return found.error();
  std::int64_t sum = 0;
  for (const auto& activity : activities) sum += activity.Hours;
  return sum;
}

Result<void> Teacher::CalcHours(const store::Tx& tx) {
  auto sum = HeldHours(tx);
  if (!sum) return sum.error();
  return Outcome(tx.For(*this).UpdateColumn(&Teacher::CurrHours, *sum));
}

Result<void> UpdateTeacher(const store::DB& db, Teacher& teacher) {
  return Outcome(db.RetriedTransaction([&](const store::Tx& tx) -> Result<void> {
    auto sum = teacher.HeldHours(tx);
    if (!sum) return sum.error();
    teacher.CurrHours = *sum;
    return Outcome(tx.SaveAssociations(false).Save(teacher));
  }));
}

bool UsernameTaken(const store::DB& db, const std::string& username) {
  Teacher teacher;
  return !store::NotFound(db.Where("username = ?", username).Find(teacher));
}

namespace {

// The copy the read operations start from: the reads need the teacher's id alone,
// so its loaded lists, which a page may call these for again and again, stay behind.
Teacher ownerCopy(const Teacher& teacher) {
  Teacher copy;
  static_cast<RecordBase&>(copy) = teacher;
  static_cast<Credential&>(copy) = teacher;
  return copy;
}

}  // namespace

std::vector<Subject> Teacher::GetSubjectsByClassID(std::uint64_t classID) const {
  Teacher copy = ownerCopy(*this);
  std::vector<Activity> activities;
  Outcome(currDB.Preload(&Activity::Subject).For(copy).Related(activities)).value();
  std::vector<Subject> subjects;
  for (auto& activity : activities) {
    if (activity.ClassID == classID) subjects.push_back(*activity.Subject);
  }
  return subjects;
}

namespace {

std::vector<Class> linkedClasses(const Teacher& teacher, std::uint64_t Class::*role) {
  Teacher copy = ownerCopy(teacher);
  std::vector<Class> classes;
  Outcome(currDB.For(copy).Related(classes, &Teacher::Classes)).value();
  std::erase_if(classes, [&](const Class& c) { return c.*role != teacher.ID; });
  return classes;
}

}  // namespace

std::vector<Class> Teacher::IsCoordinator() const {
  return linkedClasses(*this, &Class::CoordinatorID);
}

std::vector<Class> Teacher::IsMinuter() const {
  return linkedClasses(*this, &Class::MinuterID);
}

std::string Teacher::WorkloadStatus() const {
  return std::string(WorkloadName(WorkloadOf(Hours, CurrHours)));
}

}  // namespace zeltra::orm
