// The trash page and the restores. A restore answers, like the add it undoes, with
// the restored record's page (the activity list for an activity) and a message; what
// it brings back is the record's own (orm/trash.hpp).
#include "api/trash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string_view>
#include <utility>

#include "api/api.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "orm/trash.hpp"
#include "platform/http/redirect.hpp"

namespace zeltra::api {
namespace {

using orm::Activity;
using orm::Class;
using orm::currDB;
using orm::Subject;
using orm::Teacher;

// "21 Dec 2026, 09:05" in the server's local time.
std::string shownTime(store::Time time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  return {text, std::strftime(text, sizeof text, "%d %b %Y, %H:%M", &local)};
}

// The deleted records of one kind, the latest first.
template <class R>
std::vector<Trashed<R>> deletedRecords() {
  std::vector<R> records;
  check(currDB.Deleted().Find(records));
  std::stable_sort(records.begin(), records.end(),
                   [](const R& a, const R& b) { return a.DeletedAt > b.DeletedAt; });
  std::vector<Trashed<R>> trashed;
  trashed.reserve(records.size());
  for (R& record : records) {
    std::string when = record.DeletedAt ? shownTime(*record.DeletedAt) : std::string();
    trashed.push_back({std::move(record), std::move(when)});
  }
  return trashed;
}

// The deleted record the path's id names; one that is not in the trash fails.
template <class R>
R deletedByPathID(const http::Request& r) {
  R found;
  check(currDB.Deleted().First(found, r.PathValue("id")));
  return found;
}

// Takes the record back from the trash (orm::RestoreFromTrash), then says so and
// goes to `target`.
template <class R>
void restoreAndGo(http::ResponseWriter& w, http::Request& r, R record, std::string text,
                  std::string target) {
  check(orm::RestoreFromTrash(currDB, record));
  SetNotice(w, std::move(text));
  http::Redirect(w, r, target, 303);
}

// A class or a subject answers with its page: "Class 2A restored".
template <class R>
void restoreNamed(http::ResponseWriter& w, http::Request& r, std::string_view kind,
                  std::string_view list) {
  auto record = deletedByPathID<R>(r);
  std::string text = fmt::format("{} {} restored", kind, record.Name);
  std::string target = fmt::format("/{}/{}", list, record.ID);
  restoreAndGo(w, r, std::move(record), std::move(text), std::move(target));
}

}  // namespace

std::string RestoreURL(std::string_view list, std::uint64_t id) {
  return fmt::format("/trash/{}/{}/restore", list, id);
}

void trashHandler(http::ResponseWriter& w, http::Request& r) {
  TrashPage page;
  page.Teachers = deletedRecords<Teacher>();
  page.Classes = deletedRecords<Class>();
  page.Subjects = deletedRecords<Subject>();
  page.Activities = deletedRecords<Activity>();
  renderPage(w, r, "trash", page);
}

void teachersRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  auto teacher = deletedByPathID<Teacher>(r);
  std::string text = fmt::format("Teacher {} {} restored", teacher.Name, teacher.Surname);
  std::string target = fmt::format("/teachers/{}", teacher.ID);
  restoreAndGo(w, r, std::move(teacher), std::move(text), std::move(target));
}

void classesRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  restoreNamed<Class>(w, r, "Class", "classes");
}

void subjectsRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  restoreNamed<Subject>(w, r, "Subject", "subjects");
}

void activitiesRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  auto activity = deletedByPathID<Activity>(r);
  std::string text = fmt::format("Activity {} restored", activity.Name);
  restoreAndGo(w, r, std::move(activity), std::move(text), "/activities");
}

}  // namespace zeltra::api
