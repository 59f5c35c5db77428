// The dashboard, with its reload of hours and issues, and the school pages.
#include "api/dashboard.hpp"

#include <utility>

#include "api/api.hpp"
#include "detail/pages.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "platform/http/redirect.hpp"
#include "platform/http/same_origin.hpp"
#include "platform/log/log.hpp"

namespace zeltra::api {
namespace {

using orm::Activity;
using orm::currDB;
using orm::Issue;
using orm::School;
using orm::Teacher;

// Only the first value counts, and only exactly "true"; and only from this site's own
// pages, or a client that is no browser: another site's link shows the dashboard.
bool isReloadRequest(const http::Request& r) {
  if (http::FromOtherSite(r)) return false;
  auto query = r.Query();
  if (!query) return false;
  auto found = query->find("reload_issues");
  return found != query->end() && !found->second.empty() && found->second.front() == "true";
}

template <class Page>
void setCounts(Page& page, const Counts& counts) {
  page.NumOfTeachers = counts.teachers;
  page.NumOfSubjects = counts.subjects;
  page.NumOfClasses = counts.classes;
  page.NumOfActivities = counts.activities;
}

// The school with the route's id; a missing one is an empty school (id 0), which a
// save then creates.
School loadSchool(const http::Request& r) {
  School school;
  auto found = currDB.First(school, r.PathValue("id"));
  if (!store::NotFound(found)) check(found);
  return school;
}

// The figures of the teachers' hours, from the two tables they are counted from.
orm::WorkloadFigures loadWorkloadFigures() {
  std::vector<Teacher> teachers;
  std::vector<Activity> activities;
  check(currDB.Find(teachers));
  check(currDB.Find(activities));
  return orm::CountWorkload(teachers, activities);
}

void saveSchool(const http::Request& r, School& school) {
  decodeForm(r, school);
  check(ownRow().Save(school));
}

}  // namespace

Counts CountRecords(const store::DB& db) {
  return check(orm::CountRecords(db));
}

void dashboardHandler(http::ResponseWriter& w, http::Request& r) {
  DashboardPage page;
  check(currDB.Preload(&Issue::Teacher).Find(page.Issues));
  const Counts counts = CountRecords(currDB);
  setCounts(page, counts);
  if (isReloadRequest(r)) {
    log::Print("Reloading issues...");
    check(orm::ReloadHoursAndIssues(currDB));
    SetNotice(w, "Hours recomputed and issues cleared");
    http::Redirect(w, r, "/", 303);
    return;
  }
  page.Workload = loadWorkloadFigures();
  page.EmptySchool = counts.EmptySchool();
  renderPage(w, r, "dashboard", page);
}

void schoolShowHandler(http::ResponseWriter& w, http::Request& r) {
  SchoolPage page;
  page.School = loadSchool(r);
  setCounts(page, CountRecords(currDB));
  renderPage(w, r, "school_show", page);
}

void schoolUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method != "GET" && r.method != "POST") return;
  School school = loadSchool(r);
  if (r.method == "GET") {
    renderPage(w, r, "school_update", SchoolUpdatePage{{}, true, std::move(school)});
    return;
  }
  saveSchool(r, school);
  SetNotice(w, "School details saved");
  http::Redirect(w, r, "/school/1", 303);
}

}  // namespace zeltra::api
