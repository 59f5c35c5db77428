// The class pages: the list, one class's page with its teachers, the add and change
// forms with coordinator and minuter, and the delete.
#include <fmt/format.h>

#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/sort.hpp"
#include "detail/pages.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "platform/html/value.hpp"
#include "platform/http/redirect.hpp"
#include "platform/log/log.hpp"

namespace zeltra::api {
namespace {

using orm::Class;
using orm::currDB;
using orm::Teacher;

struct ClassesPage {
  std::vector<Class> Classes;
};
BOOST_DESCRIBE_STRUCT(ClassesPage, (), (Classes))

struct ClassPage {
  orm::Class Class;
  std::vector<Teacher> Teachers;
};
BOOST_DESCRIBE_STRUCT(ClassPage, (), (Class, Teachers))

struct ClassAddPage {
  bool Update = false;
  std::vector<Teacher> Teachers;
  html::TrustedURL SubmitUrl;
};
BOOST_DESCRIBE_STRUCT(ClassAddPage, (), (Update, Teachers, SubmitUrl))

// The current choice of a picker: the chosen teacher's id to "selected", or nothing.
using Selected = std::map<std::uint64_t, std::string>;

struct ClassUpdatePage {
  bool Update = true;
  html::TrustedURL SubmitUrl;
  orm::Class Class;
  std::vector<Teacher> Teachers;
  Selected SelectedCoordinator;
  Selected SelectedMinuter;
};
BOOST_DESCRIBE_STRUCT(ClassUpdatePage, (),
                      (Update, SubmitUrl, Class, Teachers, SelectedCoordinator, SelectedMinuter))

Selected selected(std::uint64_t teacherID) {
  if (teacherID == 0) return {};
  return {{teacherID, "selected"}};
}

// The teacher of a role, when the class has one, becomes one of its teachers.
void linkRole(Class& schoolClass, std::uint64_t teacherID) {
  if (teacherID == 0) return;
  Teacher teacher;
  check(currDB.First(teacher, teacherID));
  check(currDB.For(schoolClass).Link(&Class::Teachers, teacher));
}

// After the class's row is written: the coordinator, then the minuter. Links are
// only added, so a teacher who held a role before stays linked.
void linkRoles(Class& schoolClass) {
  linkRole(schoolClass, schoolClass.CoordinatorID);
  linkRole(schoolClass, schoolClass.MinuterID);
}

// The teacher of a role for the class page; a role whose teacher is gone shows empty.
void fillRole(Teacher& role, std::uint64_t teacherID) {
  if (teacherID == 0) return;
  auto found = currDB.First(role, teacherID);
  if (store::NotFound(found)) return;
  check(found);
}

std::string classURL(const Class& schoolClass) {
  return fmt::format("/classes/{}", schoolClass.ID);
}

}  // namespace

void classesHandler(http::ResponseWriter& w, http::Request&) {
  ClassesPage page;
  check(currDB.Preload(&Class::Teachers).Find(page.Classes));
  SortByLowered(page.Classes, &Class::Name);
  renderPage(w, "classes", page);
}

void classesShowHandler(http::ResponseWriter& w, http::Request& r) {
  ClassPage page;
  page.Class = firstByPathID<Class>(r);
  check(
      currDB.Preload(&Teacher::Subjects).For(page.Class).Related(page.Teachers, &Class::Teachers));
  SortByLowered(page.Teachers, &Teacher::Surname);
  fillRole(page.Class.Coordinator, page.Class.CoordinatorID);
  fillRole(page.Class.Minuter, page.Class.MinuterID);
  renderPage(w, "classes_show", page);
}

void classesAddHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    ClassAddPage page;
    page.SubmitUrl = {"/classes/add"};
    check(currDB.Find(page.Teachers));
    renderPage(w, "classes_add_update", page);
  } else if (r.method == "POST") {
    Class schoolClass;
    decodeForm(r, schoolClass);
    check(ownRow().Create(schoolClass));
    linkRoles(schoolClass);
    http::Redirect(w, r, classURL(schoolClass), 303);
  }
}

void classesUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    ClassUpdatePage page;
    page.Class = firstByPathID<Class>(r);
    check(currDB.Find(page.Teachers));
    log::Printf("Coordinator ID {}", page.Class.CoordinatorID);
    page.SelectedCoordinator = selected(page.Class.CoordinatorID);
    page.SelectedMinuter = selected(page.Class.MinuterID);
    page.SubmitUrl = {fmt::format("/classes/{}/update", page.Class.ID)};
    renderPage(w, "classes_add_update", page);
  } else if (r.method == "POST") {
    Class schoolClass = firstByPathID<Class>(r);
    decodeForm(r, schoolClass);
    check(ownRow().Save(schoolClass));
    linkRoles(schoolClass);
    http::Redirect(w, r, classURL(schoolClass), 303);
  }
}

void classesDeleteHandler(http::ResponseWriter& w, http::Request& r) {
  Class schoolClass = firstByPathID<Class>(r);
  check(currDB.Delete(schoolClass));
  writeJSON(w, {{"redirect_url", "/classes"}});
}

}  // namespace zeltra::api
