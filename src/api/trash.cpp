// The trash page and the restores. A restore answers, like the add it undoes, with
// the restored record's page (the activity list for an activity) and a message.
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

// Restores the record in one transaction, run again after a deadlock, with the
// bookkeeping `restore` does; then says so and goes to `target`.
template <class R, class Restore>
void restoreAndGo(http::ResponseWriter& w, http::Request& r, R record, Restore restore,
                  std::string text, std::string target) {
  check(currDB.RetriedTransaction([&](const store::Tx& tx) { return restore(tx, record); }));
  SetNotice(w, std::move(text));
  http::Redirect(w, r, target, 303);
}

// A class or a subject comes back as it was (deleting it unlinked nothing), and the
// answer is its page: "Class 2A restored".
template <class R>
void restoreAsItWas(http::ResponseWriter& w, http::Request& r, std::string_view kind,
                    std::string_view list) {
  auto record = deletedByPathID<R>(r);
  const std::string text = fmt::format("{} {} restored", kind, record.Name);
  const std::string target = fmt::format("/{}/{}", list, record.ID);
  restoreAndGo(
      w, r, std::move(record),
      [](const store::Tx& tx, R& restored) { return store::Outcome(tx.Restore(restored)); }, text,
      target);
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

void teacherRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  auto teacher = deletedByPathID<Teacher>(r);
  const std::string text = fmt::format("Teacher {} {} restored", teacher.Name, teacher.Surname);
  const std::string target = fmt::format("/teachers/{}", teacher.ID);
  restoreAndGo(
      w, r, std::move(teacher), [](const store::Tx& tx, Teacher& t) { return t.Restore(tx); }, text,
      target);
}

void classRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  restoreAsItWas<Class>(w, r, "Class", "classes");
}

void subjectRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  restoreAsItWas<Subject>(w, r, "Subject", "subjects");
}

void activityRestoreHandler(http::ResponseWriter& w, http::Request& r) {
  auto activity = deletedByPathID<Activity>(r);
  const std::string text = fmt::format("Activity {} restored", activity.Name);
  restoreAndGo(
      w, r, std::move(activity), [](const store::Tx& tx, Activity& a) { return a.Restore(tx); },
      text, "/activities");
}

}  // namespace zeltra::api
