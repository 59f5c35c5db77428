#include "orm/teacher_links.hpp"

#include <vector>

#include "orm/records.hpp"

namespace zeltra::orm {
namespace {

using store::Outcome;

// What the links differ in: the teacher's relation to the record, and the condition
// that asks for one pair of its join table.
template <class R>
struct LinkKind;

template <>
struct LinkKind<Class> {
  static constexpr auto kRelation = &Teacher::Classes;
  static constexpr const char* kPair = "class_id = ? and teacher_id = ?";
};

template <>
struct LinkKind<Subject> {
  static constexpr auto kRelation = &Teacher::Subjects;
  // subjects has a teacher_id column too, so the join table is named.
  static constexpr const char* kPair =
      "teacher_subjects.subject_id = ? and teacher_subjects.teacher_id = ?";
};

template <class R>
Result<bool> linkOnce(const store::DB& db, Teacher& teacher, R& record) {
  using Kind = LinkKind<R>;
  std::vector<R> present;
  if (auto found = Outcome(db.Where(Kind::kPair, record.ID, teacher.ID)
                               .For(teacher)
                               .Related(present, Kind::kRelation));
      !found) {
    return found.error();
  }
  if (!present.empty()) return false;
  if (auto linked = Outcome(db.For(teacher).Link(Kind::kRelation, record)); !linked) {
    return linked.error();
  }
  return true;
}

// Teacher and record by their ids, then the join rows of the pair removed.
template <class R>
Result<void> unlink(const store::DB& db, store::IdArg teacherID, store::IdArg recordID,
                    Teacher& teacher, R& record) {
  if (auto found = Outcome(db.First(teacher, teacherID)); !found) return found;
  if (auto found = Outcome(db.First(record, recordID)); !found) return found;
  return Outcome(db.For(teacher).Unlink(LinkKind<R>::kRelation, record));
}

}  // namespace

Result<bool> LinkOnce(const store::DB& db, Teacher& teacher, Class& schoolClass) {
  return linkOnce(db, teacher, schoolClass);
}

Result<bool> LinkOnce(const store::DB& db, Teacher& teacher, Subject& subject) {
  return linkOnce(db, teacher, subject);
}

Result<void> UnlinkClass(const store::DB& db, store::IdArg teacherID, store::IdArg classID) {
  return Outcome(db.RetriedTransaction([&](const store::Tx& tx) -> Result<void> {
    Teacher teacher;
    Class schoolClass;
    if (auto done = unlink(tx, teacherID, classID, teacher, schoolClass); !done) return done;
    // Each role cleared is its own save.
    if (schoolClass.CoordinatorID == teacher.ID) {
      schoolClass.CoordinatorID = 0;
      if (auto saved = Outcome(tx.Save(schoolClass)); !saved) return saved;
    }
    if (schoolClass.MinuterID == teacher.ID) {
      schoolClass.MinuterID = 0;
      if (auto saved = Outcome(tx.Save(schoolClass)); !saved) return saved;
    }
    return {};
  }));
}

Result<void> UnlinkSubject(const store::DB& db, store::IdArg teacherID, store::IdArg subjectID) {
  Teacher teacher;
  Subject subject;
  return unlink(db, teacherID, subjectID, teacher, subject);
}

}  // namespace zeltra::orm
