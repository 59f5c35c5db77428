// A teacher: the person record whose classes, subjects and current hours follow
// from the activities (see activity.hpp).
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orm/credential.hpp"
#include "orm/fwd.hpp"

namespace zeltra::orm {

struct Teacher : RecordBase, Credential {
  Many<Class> Classes;           // many-to-many through teacher_classes
  Many<Subject> Subjects;        // many-to-many through teacher_subjects
  List<Activity> Activities;     // has-many through activities.teacher_id
  List<Department> Departments;  // kept in memory only, always empty
  List<Issue> Issues;            // has-many through issues.teacher_id
  std::int64_t Hours = 0;        // as set through the teacher form
  std::int64_t CurrHours = 0;    // sum of the hours of the teacher's activities
  std::uint64_t TheBossId = 0;   // 0 = none

  // Recomputes curr_hours from the teacher's activities as `tx` sees them and
  // stores it.
  Result<void> CalcHours(const store::Tx& tx);
  // Holds the teacher's row until `tx` ends and sums the hours of its activities as
  // committed.
  Result<std::int64_t> HeldHours(const store::Tx& tx);
  // Takes the deleted teacher back from the trash: the class and subject links that
  // their live activities imply, and their hours summed again.
  Result<void> Restore(const store::Tx& tx);
  // Does nothing: no issue is raised automatically.
  void CheckForIssues(const store::DB& tx);

  // Hooks the store calls; a failed one fails and rolls back the operation.
  void BeforeCreate(const store::Tx& tx);
  void BeforeUpdate(const store::Tx& tx);
  Result<void> AfterDelete(const store::Tx& tx);

  // Read operations offered to the page templates; they work on a copy of the
  // teacher and run on the shared handle. An empty list means no; a store failure
  // throws, which fails the page.
  std::vector<Subject> GetSubjectsByClassID(std::uint64_t classID) const;
  std::vector<Class> IsCoordinator() const;
  std::vector<Class> IsMinuter() const;
  // "none" (no contract hours), "under", "full" or "over"; see workload.hpp.
  std::string WorkloadStatus() const;

 private:
  // Username, Password and Email from the name and surname; always succeeds.
  void generateCredential();
};

// Saves the teacher's own row, as its form changed it, with the current hours
// summed again under the row's lock: those read with the record may be older than
// an activity's change committed since. Goes again from the start after a deadlock.
Result<void> UpdateTeacher(const store::DB& db, Teacher& teacher);

// Whether a stored teacher has the user name. Any failure but "not found" counts as
// taken: whoever asks then warns, which is the safe side.
bool UsernameTaken(const store::DB& db, const std::string& username);

BOOST_DESCRIBE_STRUCT(Teacher, (RecordBase, Credential),
                      (Classes, Subjects, Activities, Departments, Issues, Hours, CurrHours,
                       TheBossId, GetSubjectsByClassID, IsCoordinator, IsMinuter, WorkloadStatus))

}  // namespace zeltra::orm

template <>
struct zeltra::store::Schema<zeltra::orm::Teacher> {
  static constexpr Relation kRelations[] = {
      ManyToMany("Classes", "teacher_classes", "teacher_id", "class_id"),
      ManyToMany("Subjects", "teacher_subjects", "teacher_id", "subject_id"),
      HasMany("Activities", "teacher_id"),
      HasMany("Issues", "teacher_id"),
  };
};
