// Linking classes and subjects to a teacher directly, and unlinking them, for the
// teacher page's scripts.
#include <boost/json.hpp>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "detail/link_ids.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"

namespace zeltra::api {
namespace {

using orm::Class;
using orm::currDB;
using orm::Subject;
using orm::Teacher;

// What the link requests differ in: the record linked, its relation of Teacher,
// and the condition that asks for one pair of its join table.
template <class R>
struct LinkKind;

template <>
struct LinkKind<Class> {
  static constexpr const char* kName = "classes";
  static constexpr auto kRelation = &Teacher::Classes;
  static constexpr const char* kPair = "class_id = ? and teacher_id = ?";
};

template <>
struct LinkKind<Subject> {
  static constexpr const char* kName = "subjects";
  static constexpr auto kRelation = &Teacher::Subjects;
  // subjects has a teacher_id column too, so the join table is named.
  static constexpr const char* kPair =
      "teacher_subjects.subject_id = ? and teacher_subjects.teacher_id = ?";
};

template <class R>
void linkHandler(http::ResponseWriter& w, http::Request& r) {
  using Kind = LinkKind<R>;
  // Too many ids fail before any statement; a body that does not read, once the
  // teacher is known.
  auto ids = DecodeIDs(r.body);
  if (!ids && ids.error().code == ErrorCode::kTooLarge) http::Panic(ids.error().message);
  Teacher teacher;
  check(currDB.First(teacher, r.PathValue("id")));
  if (!ids) http::Panic(ids.error().message);
  boost::json::array elements, linked;
  for (const std::string& id : *ids) {
    R record;
    check(currDB.First(record, id));
    std::vector<R> present;
    check(currDB.Where(Kind::kPair, record.ID, teacher.ID)
              .For(teacher)
              .Related(present, Kind::kRelation));
    if (!present.empty()) continue;
    check(currDB.For(teacher).Link(Kind::kRelation, record));
    elements.push_back(json::FromRecord(record));
    linked.push_back(record.ID);
  }
  auto listOrNull = [](boost::json::array& list) {
    return list.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(list));
  };
  boost::json::object answer;
  answer.emplace("elements", listOrNull(elements));
  answer.emplace("name1", "teachers");
  answer.emplace("name2", Kind::kName);
  answer.emplace("id1", teacher.ID);
  answer.emplace("id2", listOrNull(linked));
  writeJSON(w, answer);
}

// Teacher and record by the path's ids, then the join rows of the pair removed.
template <class R>
void unlink(const store::DB& db, const http::Request& r, std::string_view idName, Teacher& teacher,
            R& record) {
  check(db.First(teacher, r.PathValue("id")));
  check(db.First(record, r.PathValue(idName)));
  check(db.For(teacher).Unlink(LinkKind<R>::kRelation, record));
}

}  // namespace

void teacherClassesAdd(http::ResponseWriter& w, http::Request& r) {
  linkHandler<Class>(w, r);
}

void teacherSubjectsAdd(http::ResponseWriter& w, http::Request& r) {
  linkHandler<Subject>(w, r);
}

void teachersClassesDelete(http::ResponseWriter&, http::Request& r) {
  // The unlink and the roles it clears stand or fall together.
  check(currDB.RetriedTransaction([&](const store::Tx& tx) {
    Teacher teacher;
    Class schoolClass;
    unlink(tx, r, "class_id", teacher, schoolClass);
    // A teacher who no longer teaches the class holds none of its roles; each role
    // cleared is its own save.
    if (schoolClass.CoordinatorID == teacher.ID) {
      schoolClass.CoordinatorID = 0;
      check(tx.Save(schoolClass));
    }
    if (schoolClass.MinuterID == teacher.ID) {
      schoolClass.MinuterID = 0;
      check(tx.Save(schoolClass));
    }
  }));
}

void teachersSubjectsDelete(http::ResponseWriter&, http::Request& r) {
  Teacher teacher;
  Subject subject;
  unlink(currDB, r, "subject_id", teacher, subject);
}

}  // namespace zeltra::api
