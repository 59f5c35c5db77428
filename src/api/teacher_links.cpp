// Linking classes and subjects to a teacher directly, and unlinking them, for the
// teacher page's scripts.
#include "api/api.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"

#include <boost/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zeltra::api {
namespace {

using orm::Class;
using orm::currDB;
using orm::Subject;
using orm::Teacher;

// The "ids" of a body {"ids": ["3", "5"]}: a list of texts. A missing or null
// "ids" is no ids; other keys are ignored. Anything else fails the request: an
// empty body, text that is not one JSON value, an id that is not a string.
std::vector<std::string> decodeIDs(std::string_view body) {
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(body, ec);
  if (ec) http::Panic("the request's JSON could not be read: " + ec.message());
  if (parsed.is_null()) return {};
  if (!parsed.is_object()) http::Panic("the request's JSON is not an object");
  const boost::json::value* ids = parsed.as_object().if_contains("ids");
  if (!ids || ids->is_null()) return {};
  if (!ids->is_array()) http::Panic("\"ids\" is not a list");
  std::vector<std::string> texts;
  for (const boost::json::value& id : ids->as_array()) {
    if (!id.is_string()) http::Panic("an id of \"ids\" is not a string");
    texts.emplace_back(id.as_string());
  }
  return texts;
}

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
  Teacher teacher;
  check(currDB.First(teacher, r.PathValue("id")));
  std::vector<std::string> ids = decodeIDs(r.body);
  boost::json::array elements, linked;
  for (const std::string& id : ids) {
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
void unlink(http::Request& r, std::string_view idName, Teacher& teacher, R& record) {
  check(currDB.First(teacher, r.PathValue("id")));
  check(currDB.First(record, r.PathValue(idName)));
  check(currDB.For(teacher).Unlink(LinkKind<R>::kRelation, record));
}

}  // namespace

void teacherClassesAdd(http::ResponseWriter& w, http::Request& r) {
  linkHandler<Class>(w, r);
}

void teacherSubjectsAdd(http::ResponseWriter& w, http::Request& r) {
  linkHandler<Subject>(w, r);
}

void teachersClassesDelete(http::ResponseWriter&, http::Request& r) {
  Teacher teacher;
  Class schoolClass;
  unlink(r, "class_id", teacher, schoolClass);
  // A teacher who no longer teaches the class holds none of its roles; each role
  // cleared is its own save.
  if (schoolClass.CoordinatorID == teacher.ID) {
    schoolClass.CoordinatorID = 0;
    check(currDB.Save(schoolClass));
  }
  if (schoolClass.MinuterID == teacher.ID) {
    schoolClass.MinuterID = 0;
    check(currDB.Save(schoolClass));
  }
}

void teachersSubjectsDelete(http::ResponseWriter&, http::Request& r) {
  Teacher teacher;
  Subject subject;
  unlink(r, "subject_id", teacher, subject);
}

}  // namespace zeltra::api
