#include "orm/activity.hpp"

#include "orm/failure.hpp"
#include "orm/records.hpp"

namespace zeltra::orm {

void Activity::AfterCreate(const store::DB& tx) {
  createUpdateActivity(tx);
}

void Activity::AfterSave(const store::DB& tx) {
  createUpdateActivity(tx);
}

void Activity::AfterDelete(const store::DB& tx) {
  deleteActivity(tx);
}

void Activity::BeforeUpdate(const store::DB& tx) {
  Activity stored;
  Check(tx.First(stored, ID));
  prevTeacherID = stored.TeacherID;
}

void Activity::createUpdateActivity(const store::DB& tx) {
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

void Activity::updateRelatedTeacher(const store::DB& tx, std::uint64_t teacherID) {
  refreshTeacher(tx, teacherID, Links::kAdd);
}

// Uses the activity's current class and subject: after a change of teacher and
// class at once, the previous teacher loses the new class, not the old one.
void Activity::deleteRelatedTeacherAssociations(const store::DB& tx, std::uint64_t teacherID) {
  refreshTeacher(tx, teacherID, Links::kRemove);
}

void Activity::refreshTeacher(const store::DB& tx, std::uint64_t teacherID, Links links) {
  orm::Teacher teacher;
  Check(tx.First(teacher, teacherID));
  teacher.CalcHours(tx);
  orm::Class linkedClass;
  Check(tx.First(linkedClass, ClassID));
  Check(links == Links::kAdd ? tx.For(teacher).Link(&Teacher::Classes, linkedClass)
                             : tx.For(teacher).Unlink(&Teacher::Classes, linkedClass));
  orm::Subject linkedSubject;
  Check(tx.First(linkedSubject, SubjectID));
  Check(links == Links::kAdd ? tx.For(teacher).Link(&Teacher::Subjects, linkedSubject)
                             : tx.For(teacher).Unlink(&Teacher::Subjects, linkedSubject));
}

void Activity::deleteActivity(const store::DB& tx) {
  if (TeacherID == 0) return;
  deleteRelatedTeacherAssociations(tx, TeacherID);
}

void HoldActivityImports(const store::DB& tx) {
  // Every activity names a class, so the classes' rows stand for them all; the
  // update changes nothing but takes the rows' locks.
  Check(tx.Exec("UPDATE `classes` SET `id` = `id` WHERE `classes`.`deleted_at` IS NULL"));
}

}  // namespace zeltra::orm
