// An activity: one teaching assignment of a teacher to a class and a subject for
// some weekly hours. Its hooks keep the teacher's class and subject links and
// current hours in step, incrementally, from the activity being changed alone.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "orm/class.hpp"
#include "orm/fwd.hpp"
#include "orm/subject.hpp"
#include "orm/teacher.hpp"
#include "platform/forms/form_names.hpp"

namespace zeltra::orm {

struct Activity : RecordBase {
  std::string Name;
  One<orm::Class> Class;      // belongs-to through class_id
  One<orm::Teacher> Teacher;  // belongs-to through teacher_id
  One<orm::Subject> Subject;  // belongs-to through subject_id
  std::uint64_t ClassID = 0;
  std::uint64_t TeacherID = 0;  // 0 = not assigned yet
  std::uint64_t SubjectID = 0;
  std::int64_t Hours = 0;

  // Hooks the store calls; a failed one fails and rolls back the operation.
  Result<void> AfterCreate(const store::Tx& tx);
  Result<void> BeforeUpdate(const store::Tx& tx);
  Result<void> AfterSave(const store::Tx& tx);
  Result<void> AfterDelete(const store::Tx& tx);

  // Takes the deleted activity back from the trash with the bookkeeping of a save:
  // its teacher, when not deleted, gets its class and subject links and hours back.
  // Its class and subject must be live: one of them in the trash fails the restore.
  Result<void> Restore(const store::Tx& tx);

 private:
  Result<void> createUpdateActivity(const store::Tx& tx);
  Result<void> updateRelatedTeacher(const store::Tx& tx, std::uint64_t teacherID);
  Result<void> deleteRelatedTeacherAssociations(const store::Tx& tx, std::uint64_t teacherID);
  Result<void> deleteActivity(const store::Tx& tx);

  // What both directions share: the teacher looked up and its hours recomputed,
  // then the activity's class and subject linked to it (both must be alive) or
  // unlinked from it. Unlinking from a teacher deleted since does nothing.
  enum class Links { kAdd, kRemove };
  Result<void> refreshTeacher(const store::Tx& tx, std::uint64_t teacherID, Links links);

  // The teacher the row had before the running save; never stored.
  std::uint64_t prevTeacherID = 0;
};

// The live activities of a class or subject and their hours: what deleting the
// record would leave without it.
struct ActivitiesLeft {
  std::int64_t Count = 0;
  std::int64_t Hours = 0;
};
Result<ActivitiesLeft> ActivitiesOf(const store::DB& db, const Class& schoolClass);
Result<ActivitiesLeft> ActivitiesOf(const store::DB& db, const Subject& subject);

// Holds every class's row until `tx` ends, so that imports of activities take turns:
// each checks for stored activities after the one before it has committed, and a
// file imported twice at once lands once.
Result<void> HoldActivityImports(const store::Tx& tx);

// The one way an activity is named and saved, by its form and its import alike, so
// that an imported activity gets the same name and bookkeeping as one added by hand:
// it takes the class and subject, is named after them and its hours ("1A Maths 4h"),
// and its own row is saved through `db`, which runs the bookkeeping hooks.
Result<void> SaveNamed(const store::DB& db, Activity& activity, const Class& schoolClass,
                       const Subject& subject);
// The same with the class and subject that the activity names, looked up through `db`.
Result<void> SaveNamed(const store::DB& db, Activity& activity);

// A new activity: an empty row first, then `fill` gives it what was posted, then the
// named save, in one transaction, so that a failed add leaves no nameless row behind
// (`fill` may throw, which takes the row back too).
Result<void> AddActivity(const store::DB& db, Activity& activity,
                         const std::function<void(Activity&)>& fill);

// Deletes the activity with id `id` and brings its teacher up to date, in one
// transaction that goes again from the start when the server undoes it for a
// deadlock; the activity as it was deleted.
Result<Activity> DeleteActivity(const store::DB& db, store::IdArg id);

BOOST_DESCRIBE_STRUCT(Activity, (RecordBase),
                      (Name, Class, Teacher, Subject, ClassID, TeacherID, SubjectID, Hours))

}  // namespace zeltra::orm

template <>
struct zeltra::store::Schema<zeltra::orm::Activity> {
  static constexpr Relation kRelations[] = {
      BelongsTo("Class", "class_id"),
      BelongsTo("Teacher", "teacher_id"),
      BelongsTo("Subject", "subject_id"),
  };
};

template <>
struct zeltra::forms::FormNames<zeltra::orm::Activity> {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"ClassID", "class_id"}, {"TeacherID", "teacher_id"}, {"SubjectID", "subject_id"}};
};
