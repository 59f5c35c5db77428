// Linking classes and subjects to a teacher directly, and unlinking them, for the
// teacher page's scripts.
#include "orm/teacher_links.hpp"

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

// The name of the records linked, as the answer gives it.
template <class R>
constexpr const char* kLinkedName = "classes";
template <>
constexpr const char* kLinkedName<Subject> = "subjects";

template <class R>
void linkHandler(http::ResponseWriter& w, http::Request& r) {
  // Too many ids fail before any statement; a body that does not read, once the
  // teacher is known.
  auto ids = DecodeIDs(r.body);
  if (!ids && ids.error().code == ErrorCode::kTooLarge) http::Panic(ids.error());
  Teacher teacher;
  check(currDB.First(teacher, r.PathValue("id")));
  if (!ids) http::Panic(ids.error());
  boost::json::array elements, linked;
  for (const std::string& id : *ids) {
    R record;
    check(currDB.First(record, id));
    if (!check(orm::LinkOnce(currDB, teacher, record))) continue;
    elements.push_back(json::FromRecord(record));
    linked.push_back(record.ID);
  }
  auto listOrNull = [](boost::json::array& list) {
    return list.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(list));
  };
  boost::json::object answer;
  answer.emplace("elements", listOrNull(elements));
  answer.emplace("name1", "teachers");
  answer.emplace("name2", kLinkedName<R>);
  answer.emplace("id1", teacher.ID);
  answer.emplace("id2", listOrNull(linked));
  writeJSON(w, answer);
}

}  // namespace

void teacherClassesAdd(http::ResponseWriter& w, http::Request& r) {
  linkHandler<Class>(w, r);
}

void teacherSubjectsAdd(http::ResponseWriter& w, http::Request& r) {
  linkHandler<Subject>(w, r);
}

void teachersClassesDelete(http::ResponseWriter&, http::Request& r) {
  check(orm::UnlinkClass(currDB, r.PathValue("id"), r.PathValue("class_id")));
}

void teachersSubjectsDelete(http::ResponseWriter&, http::Request& r) {
  check(orm::UnlinkSubject(currDB, r.PathValue("id"), r.PathValue("subject_id")));
}

}  // namespace zeltra::api
