#include "orm/activity.hpp"

#include <fmt/format.h>

#include <vector>

#include "orm/records.hpp"

namespace zeltra::orm {

using store::Outcome;

Result<void> Activity::AfterCreate(const store::Tx& tx) {
  return createUpdateActivity(tx);
}

Result<void> Activity::AfterSave(const store::Tx& tx) {
  return createUpdateActivity(tx);
}

Result<void> Activity::AfterDelete(const store::Tx& tx) {
  return deleteActivity(tx);
}

Result<void> Activity::BeforeUpdate(const store::Tx& tx) {
  Activity stored;
  if (auto found = Outcome(tx.First(stored, ID)); !found) return found;
  prevTeacherID = stored.TeacherID;
  return {};
}

Result<void> Activity::createUpdateActivity(const store::Tx& tx) {
  // Both teachers' rows are held at once, in the order of their ids, before either
  // is brought up to date: a change moving an activity from one to the other and
  // one moving another activity back then take turns instead of deadlocking.
  if (TeacherID != prevTeacherID && prevTeacherID != 0 && TeacherID != 0) {
    if (auto held = Outcome(tx.Hold<orm::Teacher>({prevTeacherID, TeacherID})); !held) return held;
  }
  if (TeacherID != prevTeacherID && prevTeacherID != 0) {
    if (auto done = deleteRelatedTeacherAssociations(tx, prevTeacherID); !done) return done;
  }
  if (TeacherID != 0) return updateRelatedTeacher(tx, TeacherID);
  return {};
}

Result<void> Activity::updateRelatedTeacher(const store::Tx& tx, std::uint64_t teacherID) {
  return refreshTeacher(tx, teacherID, Links::kAdd);
}

// Uses the activity's current class and subject: after a change of teacher and
// class at once, the previous teacher loses the new class, not the old one.
Result<void> Activity::deleteRelatedTeacherAssociations(const store::Tx& tx,
                                                        std::uint64_t teacherID) {
  return refreshTeacher(tx, teacherID, Links::kRemove);
}

Result<void> Activity::refreshTeacher(const store::Tx& tx, std::uint64_t teacherID, Links links) {
  orm::Teacher teacher;
  auto found = tx.First(teacher, teacherID);
  // A teacher deleted since keeps no links or hours, so there is nothing to bring up
  // to date: an activity can still be taken away from them, or deleted.
  if (links == Links::kRemove && store::NotFound(found)) return {};
  if (auto done = Outcome(found); !done) return done;
  if (auto done = teacher.CalcHours(tx); !done) return done;
  if (links == Links::kRemove) {
    // By id alone, so that a class or subject deleted since is unlinked as well.
    orm::Class linkedClass;
    linkedClass.ID = ClassID;
    if (auto done = Outcome(tx.For(teacher).Unlink(&Teacher::Classes, linkedClass)); !done) {
      return done;
    }
    orm::Subject linkedSubject;
    linkedSubject.ID = SubjectID;
    return Outcome(tx.For(teacher).Unlink(&Teacher::Subjects, linkedSubject));
  }
  orm::Class linkedClass;
  if (auto done = Outcome(tx.First(linkedClass, ClassID)); !done) return done;
  if (auto done = Outcome(tx.For(teacher).Link(&Teacher::Classes, linkedClass)); !done) {
    return done;
  }
  orm::Subject linkedSubject;
  if (auto done = Outcome(tx.First(linkedSubject, SubjectID)); !done) return done;
  return Outcome(tx.For(teacher).Link(&Teacher::Subjects, linkedSubject));
}

Result<void> Activity::deleteActivity(const store::Tx& tx) {
  if (TeacherID == 0) return {};
  return deleteRelatedTeacherAssociations(tx, TeacherID);
}

Result<void> Activity::Restore(const store::Tx& tx) {
  if (auto done = Outcome(tx.Restore(*this)); !done) return done;
  orm::Class schoolClass;
  if (store::NotFound(tx.First(schoolClass, ClassID))) {
    return Error("the activity's class is in the trash: restore it first");
  }
  orm::Subject subject;
  if (store::NotFound(tx.First(subject, SubjectID))) {
    return Error("the activity's subject is in the trash: restore it first");
  }
  if (TeacherID == 0) return {};
  orm::Teacher teacher;
  // A teacher in the trash keeps no links or hours; their restore sums them.
  if (store::NotFound(tx.First(teacher, TeacherID))) return {};
  return updateRelatedTeacher(tx, TeacherID);
}

namespace {

Result<ActivitiesLeft> sumActivities(const store::DB& db) {
  std::vector<Activity> activities;
  if (auto found = Outcome(db.Find(activities)); !found) return found.error();
  ActivitiesLeft left;
  for (const Activity& activity : activities) {
    ++left.Count;
    left.Hours += activity.Hours;
  }
  return left;
}

}  // namespace

Result<ActivitiesLeft> ActivitiesOf(const store::DB& db, const Class& schoolClass) {
  return sumActivities(db.Where("class_id = ?", schoolClass.ID));
}
Result<ActivitiesLeft> ActivitiesOf(const store::DB& db, const Subject& subject) {
  return sumActivities(db.Where("subject_id = ?", subject.ID));
}

Result<void> HoldActivityImports(const store::Tx& tx) {
  // Every activity names a class, so the classes' rows stand for them all.
  return Outcome(tx.HoldAll<Class>());
}

Result<void> SaveNamed(const store::DB& db, Activity& activity, const Class& schoolClass,
                       const Subject& subject) {
  activity.ClassID = schoolClass.ID;
  activity.SubjectID = subject.ID;
  activity.Name = fmt::format("{} {} {}h", schoolClass.Name, subject.Name, activity.Hours);
  return Outcome(db.SaveAssociations(false).Save(activity));
}

Result<void> SaveNamed(const store::DB& db, Activity& activity) {
  Class schoolClass;
  if (auto found = Outcome(db.First(schoolClass, activity.ClassID)); !found) return found;
  Subject subject;
  if (auto found = Outcome(db.First(subject, activity.SubjectID)); !found) return found;
  return SaveNamed(db, activity, schoolClass, subject);
}

Result<void> AddActivity(const store::DB& db, Activity& activity,
                         const std::function<void(Activity&)>& fill) {
  return Outcome(db.Transaction([&](const store::Tx& tx) -> Result<void> {
    if (auto created = Outcome(tx.Create(activity)); !created) return created;
    fill(activity);
    return SaveNamed(tx, activity);
  }));
}

Result<Activity> DeleteActivity(const store::DB& db, store::IdArg id) {
  Activity activity;
  auto done = db.RetriedTransaction([&](const store::Tx& tx) -> Result<void> {
    if (auto found = Outcome(tx.First(activity, id)); !found) return found;
    if (auto deleted = Outcome(tx.Delete(activity)); !deleted) return deleted;
    if (activity.TeacherID == 0) return {};
    // The delete hook has already unlinked and recomputed; this repeats it, which
    // changes nothing but the teacher's re-saved row. A teacher deleted since has
    // nothing to repeat.
    Teacher teacher;
    auto found = tx.First(teacher, activity.TeacherID);
    if (store::NotFound(found)) return {};
    if (auto read = Outcome(found); !read) return read;
    if (auto summed = teacher.CalcHours(tx); !summed) return summed;
    if (auto saved = Outcome(tx.Save(teacher)); !saved) return saved;
    Class schoolClass;
    schoolClass.ID = activity.ClassID;
    Subject subject;
    subject.ID = activity.SubjectID;
    if (auto done = Outcome(tx.For(teacher).Unlink(&Teacher::Classes, schoolClass)); !done) {
      return done;
    }
    return Outcome(tx.For(teacher).Unlink(&Teacher::Subjects, subject));
  });
  if (auto failed = Outcome(done); !failed) return failed.error();
  return activity;
}

}  // namespace zeltra::orm
