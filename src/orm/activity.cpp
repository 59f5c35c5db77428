#include "orm/activity.hpp"

#include <vector>

#include "orm/failure.hpp"
#include "orm/records.hpp"

namespace zeltra::orm {

void Activity::AfterCreate(const store::Tx& tx) {
  createUpdateActivity(tx);
}

void Activity::AfterSave(const store::Tx& tx) {
  createUpdateActivity(tx);
}

void Activity::AfterDelete(const store::Tx& tx) {
  deleteActivity(tx);
}

void Activity::BeforeUpdate(const store::Tx& tx) {
  Activity stored;
  Check(tx.First(stored, ID));
  prevTeacherID = stored.TeacherID;
}

void Activity::createUpdateActivity(const store::Tx& tx) {
  // Both teachers' rows are held at once, in the order of their ids, before either
  // is brought up to date: a change moving an activity from one to the other and
  // one moving another activity back then take turns instead of deadlocking.
  if (TeacherID != prevTeacherID && prevTeacherID != 0 && TeacherID != 0) {
    Check(
        tx.Exec("UPDATE `teachers` SET `id` = `id` WHERE `teachers`.`deleted_at` IS NULL AND "
                "`teachers`.`id` IN (?, ?)",
                prevTeacherID, TeacherID));
  }
  if (TeacherID != prevTeacherID && prevTeacherID != 0) {
    deleteRelatedTeacherAssociations(tx, prevTeacherID);
  }
  if (TeacherID != 0) updateRelatedTeacher(tx, TeacherID);
}

void Activity::updateRelatedTeacher(const store::Tx& tx, std::uint64_t teacherID) {
  refreshTeacher(tx, teacherID, Links::kAdd);
}

// Uses the activity's current class and subject: after a change of teacher and
// class at once, the previous teacher loses the new class, not the old one.
void Activity::deleteRelatedTeacherAssociations(const store::Tx& tx, std::uint64_t teacherID) {
  refreshTeacher(tx, teacherID, Links::kRemove);
}

void Activity::refreshTeacher(const store::Tx& tx, std::uint64_t teacherID, Links links) {
  orm::Teacher teacher;
  auto found = tx.First(teacher, teacherID);
  // A teacher deleted since keeps no links or hours, so there is nothing to bring up
  // to date: an activity can still be taken away from them, or deleted.
  if (links == Links::kRemove && store::NotFound(found)) return;
  Check(found);
  teacher.CalcHours(tx);
  if (links == Links::kRemove) {
    // By id alone, so that a class or subject deleted since is unlinked as well.
    orm::Class linkedClass;
    linkedClass.ID = ClassID;
    Check(tx.For(teacher).Unlink(&Teacher::Classes, linkedClass));
    orm::Subject linkedSubject;
    linkedSubject.ID = SubjectID;
    Check(tx.For(teacher).Unlink(&Teacher::Subjects, linkedSubject));
    return;
  }
  orm::Class linkedClass;
  Check(tx.First(linkedClass, ClassID));
  Check(tx.For(teacher).Link(&Teacher::Classes, linkedClass));
  orm::Subject linkedSubject;
  Check(tx.First(linkedSubject, SubjectID));
  Check(tx.For(teacher).Link(&Teacher::Subjects, linkedSubject));
}

void Activity::deleteActivity(const store::Tx& tx) {
  if (TeacherID == 0) return;
  deleteRelatedTeacherAssociations(tx, TeacherID);
}

void Activity::Restore(const store::Tx& tx) {
  Check(tx.Restore(*this));
  orm::Class schoolClass;
  if (store::NotFound(tx.First(schoolClass, ClassID))) {
    throw StoreFailure("the activity's class is in the trash: restore it first");
  }
  orm::Subject subject;
  if (store::NotFound(tx.First(subject, SubjectID))) {
    throw StoreFailure("the activity's subject is in the trash: restore it first");
  }
  if (TeacherID == 0) return;
  orm::Teacher teacher;
  // A teacher in the trash keeps no links or hours; their restore sums them.
  if (store::NotFound(tx.First(teacher, TeacherID))) return;
  updateRelatedTeacher(tx, TeacherID);
}

namespace {

ActivitiesLeft sumActivities(const store::DB& db) {
  std::vector<Activity> activities;
  Check(db.Find(activities));
  ActivitiesLeft left;
  for (const Activity& activity : activities) {
    ++left.Count;
    left.Hours += activity.Hours;
  }
  return left;
}

}  // namespace

ActivitiesLeft ActivitiesOf(const store::DB& db, const Class& schoolClass) {
  return sumActivities(db.Where("class_id = ?", schoolClass.ID));
}
ActivitiesLeft ActivitiesOf(const store::DB& db, const Subject& subject) {
  return sumActivities(db.Where("subject_id = ?", subject.ID));
}

void HoldActivityImports(const store::Tx& tx) {
  // Every activity names a class, so the classes' rows stand for them all; the
  // update changes nothing but takes the rows' locks.
  Check(tx.Exec("UPDATE `classes` SET `id` = `id` WHERE `classes`.`deleted_at` IS NULL"));
}

}  // namespace zeltra::orm
