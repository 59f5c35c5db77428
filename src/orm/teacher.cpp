#include "orm/teacher.hpp"

#include <fmt/format.h>

#include "config/settings.hpp"
#include "orm/failure.hpp"
#include "orm/records.hpp"
#include "orm/workload.hpp"

namespace zeltra::orm {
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

void Teacher::AfterDelete(const store::Tx& tx) {
  std::vector<Issue> issues;
  Check(tx.Where("type = ?", kIssueTypeClearedOnDelete).For(*this).Related(issues));
  if (!issues.empty()) Check(tx.Delete(issues));
}

void Teacher::CheckForIssues(const store::DB&) {}

void Teacher::Restore(const store::Tx& tx) {
  Check(tx.Restore(*this));
  std::vector<Activity> activities;
  Check(tx.For(*this).Related(activities));
  for (const Activity& activity : activities) {
    // A class or subject in the trash is left as it is: deleting it unlinked nothing.
    Class schoolClass;
    if (auto found = tx.First(schoolClass, activity.ClassID); !store::NotFound(found)) {
      Check(found);
      Check(tx.For(*this).Link(&Teacher::Classes, schoolClass));
    }
    Subject subject;
    if (auto found = tx.First(subject, activity.SubjectID); !store::NotFound(found)) {
      Check(found);
      Check(tx.For(*this).Link(&Teacher::Subjects, subject));
    }
  }
  CalcHours(tx);
}

std::int64_t Teacher::HeldHours(const store::Tx& tx) {
  // The row is held first, so that two changes of the teacher's activities at once
  // take turns, and each sums what the other committed. The condition is that of
  // the store's own updates, so that the server takes the row's locks in the same
  // order for both.
  Check(
      tx.Exec("UPDATE `teachers` SET `id` = `id` WHERE `teachers`.`deleted_at` IS NULL AND "
              "`teachers`.`id` = ?",
              ID));
  std::vector<Activity> activities;
  Check(tx.For(*this).Related(activities));
  std::int64_t sum = 0;
  for (const auto& activity : activities) sum += activity.Hours;
  return sum;
}

void Teacher::CalcHours(const store::Tx& tx) {
  Check(tx.For(*this).UpdateColumn(&Teacher::CurrHours, HeldHours(tx)));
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
  Check(currDB.Preload(&Activity::Subject).For(copy).Related(activities));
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
  Check(currDB.For(copy).Related(classes, &Teacher::Classes));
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
