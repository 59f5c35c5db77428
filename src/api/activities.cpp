// The activity pages: the list, the add and change forms, and the delete. The
// activity's operations (orm/activity.hpp) name, save and delete it with the
// bookkeeping; these handlers add the forms and the page flow.
#include "api/activities.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/sort.hpp"
#include "api/trash.hpp"
#include "detail/pages.hpp"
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

constexpr const char* kListURL = "/activities";

// The id the address gives `field` ("?teacher_id=5"), or nothing when it gives none.
std::optional<std::uint64_t> idIn(const http::Request& r, std::string_view field) {
  const std::string text = r.FormValue(field);
  std::uint64_t id = 0;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || fault != std::errc() || end != text.data() + text.size()) return {};
  return id;
}

// The choice the address names, when it is one of `choices`.
template <class R>
Selection chosenIn(const http::Request& r, std::string_view field, const std::vector<R>& choices) {
  const auto id = idIn(r, field);
  if (!id || *id == 0) return {};
  const bool offered = std::any_of(choices.begin(), choices.end(),
                                   [&](const R& choice) { return choice.ID == *id; });
  return offered ? Selected(*id) : Selection{};
}

// Keeps the activities that the address's filters ask for: a class, a subject, a
// teacher, or none ("teacher_id=0"); an id that is no choice keeps none.
void filterActivities(const http::Request& r, ActivitiesPage& page) {
  page.Total = static_cast<std::int64_t>(page.Activities.size());
  const auto classID = idIn(r, "class_id"), subjectID = idIn(r, "subject_id"),
             teacherID = idIn(r, "teacher_id");
  page.Filtered = classID || subjectID || teacherID;
  if (!page.Filtered) return;
  if (classID) page.FilterClass = Selected(*classID);
  if (subjectID) page.FilterSubject = Selected(*subjectID);
  if (teacherID) page.FilterTeacher = Selected(*teacherID);
  page.WithoutTeacher = teacherID == 0u;
  std::erase_if(page.Activities, [&](const Activity& a) {
    return (classID && a.ClassID != *classID) || (subjectID && a.SubjectID != *subjectID) ||
           (teacherID && a.TeacherID != *teacherID);
  });
}

// Sums the hours of the activities listed, for the list's last row.
void sumHours(ActivitiesPage& page) {
  for (const Activity& a : page.Activities) page.TotalHours += a.Hours;
}

// The pickers' choices, by name: teachers by surname and name.
template <class Page>
void loadChoices(Page& page) {
  check(currDB.Find(page.AllTeachers));
  check(currDB.Find(page.AllClasses));
  check(currDB.Find(page.AllSubjects));
  SortByLowered(page.AllTeachers, &Teacher::Surname, &Teacher::Name);
  SortByLowered(page.AllClasses, &Class::Name);
  SortByLowered(page.AllSubjects, &Subject::Name);
}

// Reads the posted form onto `activity`: the fields of the form, with hours it may give.
void readForm(const http::Request& r, Activity& activity) {
  decodeForm(r, activity);
  checkHours(activity.Hours);
}

// Whether `id` names a record that `choices` lacks: one deleted since (0 names none).
template <class R>
bool deletedChoice(const std::vector<R>& choices, std::uint64_t id) {
  return id != 0 && std::none_of(choices.begin(), choices.end(),
                                 [id](const R& choice) { return choice.ID == id; });
}

}  // namespace

ActivitiesPage LoadActivitiesPage(const store::DB& db) {
  ActivitiesPage page;
  check(db.Preload(&Activity::Subject)
            .Preload(&Activity::Teacher)
            .Preload(&Activity::Class)
            .Find(page.Activities));
  return page;
}

void activitiesHandler(http::ResponseWriter& w, http::Request& r) {
  ActivitiesPage page = LoadActivitiesPage(currDB);
  filterActivities(r, page);
  sumHours(page);
  loadChoices(page);
  renderPage(w, r, "activities", page);
}

void activitiesAddHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    FormPage<ActivityForm> page(false, "/activities/add");
    loadChoices(page);
    // Opened from a teacher's or a class's page, the form has them chosen.
    page.SelectedTeacher = chosenIn(r, "teacher_id", page.AllTeachers);
    page.SelectedClass = chosenIn(r, "class_id", page.AllClasses);
    renderPage(w, r, "activities_add_update", page);
    return;
  }
  Activity activity;
  check(orm::AddActivity(currDB, activity, [&](Activity& added) { readForm(r, added); }));
  SetNotice(w, fmt::format("Activity {} added", activity.Name));
  http::Redirect(w, r, kListURL, 303);
}

void activitiesUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  Activity activity = firstByPathID<Activity>(r);
  if (r.method == "GET") {
    FormPage<ActivityForm> page(true, fmt::format("/activities/{}/update", activity.ID));
    loadChoices(page);
    page.SelectedTeacher = Selected(activity.TeacherID);
    page.SelectedSubject = Selected(activity.SubjectID);
    page.SelectedClass = Selected(activity.ClassID);
    page.TeacherDeleted = deletedChoice(page.AllTeachers, activity.TeacherID);
    page.SubjectDeleted = deletedChoice(page.AllSubjects, activity.SubjectID);
    page.ClassDeleted = deletedChoice(page.AllClasses, activity.ClassID);
    page.Activity = std::move(activity);
    renderPage(w, r, "activities_add_update", page);
    return;
  }
  readForm(r, activity);
  check(orm::SaveNamed(currDB, activity));
  SetNotice(w, fmt::format("Activity {} changed", activity.Name));
  http::Redirect(w, r, kListURL, 303);
}

void activitiesDeleteHandler(http::ResponseWriter& w, http::Request& r) {
  deleteAndAnswer(w, r, "activities", orm::DeleteActivity, [](const Activity& activity) {
    return fmt::format("Activity {} deleted", activity.Name);
  });
}

}  // namespace zeltra::api
