// The class pages: the list, one class's page with its teachers, the add and change
// forms with coordinator and minuter, and the delete.
#include <fmt/format.h>

#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/imports.hpp"
#include "api/page_frame.hpp"
#include "api/sort.hpp"
#include "api/trash.hpp"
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

struct ClassesPage : PageFrame {
  std::vector<Class> Classes;
};
BOOST_DESCRIBE_STRUCT(ClassesPage, (PageFrame), (Classes))

struct ClassPage : PageFrame {
  orm::Class Class;
  std::vector<Teacher> Teachers;
  std::string DeleteEffect;  // what deleting the class leaves, for the dialog
};
BOOST_DESCRIBE_STRUCT(ClassPage, (PageFrame), (Class, Teachers, DeleteEffect))

struct ClassAddPage : PageFrame {
  bool Update = false;
  std::vector<Teacher> Teachers;
  html::TrustedURL SubmitUrl;
};
BOOST_DESCRIBE_STRUCT(ClassAddPage, (PageFrame), (Update, Teachers, SubmitUrl))

// The current choice of a picker: the chosen teacher's id to "selected", or nothing.
using Selected = std::map<std::uint64_t, std::string>;

struct ClassUpdatePage : PageFrame {
  bool Update = true;
  html::TrustedURL SubmitUrl;
  orm::Class Class;
  std::vector<Teacher> Teachers;
  Selected SelectedCoordinator;
  Selected SelectedMinuter;
};
BOOST_DESCRIBE_STRUCT(ClassUpdatePage, (PageFrame),
                      (Update, SubmitUrl, Class, Teachers, SelectedCoordinator, SelectedMinuter))

Selected selected(std::uint64_t teacherID) {
  if (teacherID == 0) return {};
  return {{teacherID, "selected"}};
}

// The teacher of a role, when the class has one.
std::optional<Teacher> roleTeacher(const store::DB& db, std::uint64_t teacherID) {
  if (teacherID == 0) return std::nullopt;
  Teacher teacher;
  check(db.First(teacher, teacherID));
  return teacher;
}

// Writes the class's row with `write` and links the teacher of each role to it, in
// one transaction that goes again from the start when the server undoes it for a
// deadlock. The teachers are looked up first, so a role naming no teacher fails the
// request with nothing stored; then the coordinator, then the minuter, is linked.
// Links are only added, so a teacher who held a role before stays linked.
template <class Write>
void saveWithRoles(Class& schoolClass, Write write) {
  const Class posted = schoolClass;
  check(currDB.RetriedTransaction([&](const store::Tx& tx) {
    schoolClass = posted;
    std::optional<Teacher> roles[] = {roleTeacher(tx, schoolClass.CoordinatorID),
                                      roleTeacher(tx, schoolClass.MinuterID)};
    check(write(tx.SaveAssociations(false)));
    for (std::optional<Teacher>& role : roles) {
      if (role) check(tx.For(schoolClass).Link(&Class::Teachers, *role));
    }
  }));
}

// The teacher of a role for the class page; a role whose teacher is gone shows empty.
void fillRole(orm::One<Teacher>& role, std::uint64_t teacherID) {
  if (teacherID == 0) return;
  Teacher teacher;
  auto found = currDB.First(teacher, teacherID);
  if (store::NotFound(found)) return;
  check(found);
  role = std::move(teacher);
}

std::string classURL(const Class& schoolClass) {
  return fmt::format("/classes/{}", schoolClass.ID);
}

}  // namespace

void classesHandler(http::ResponseWriter& w, http::Request& r) {
  ClassesPage page;
  check(currDB.Preload(&Class::Teachers).Find(page.Classes));
  SortByLowered(page.Classes, &Class::Name);
  renderPage(w, r, "classes", page);
}

void classesShowHandler(http::ResponseWriter& w, http::Request& r) {
  ClassPage page;
  page.Class = firstByPathID<Class>(r);
  check(
      currDB.Preload(&Teacher::Subjects).For(page.Class).Related(page.Teachers, &Class::Teachers));
  SortByLowered(page.Teachers, &Teacher::Surname);
  fillRole(page.Class.Coordinator, page.Class.CoordinatorID);
  fillRole(page.Class.Minuter, page.Class.MinuterID);
  page.DeleteEffect = DeleteEffect(orm::ActivitiesOf(currDB, page.Class), "Its", "class");
  renderPage(w, r, "classes_show", page);
}

void classesAddHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    ClassAddPage page;
    page.SubmitUrl = {"/classes/add"};
    check(currDB.Find(page.Teachers));
    SortByLowered(page.Teachers, &Teacher::Surname, &Teacher::Name);
    renderPage(w, r, "classes_add_update", page);
  } else if (r.method == "POST") {
    Class schoolClass;
    decodeForm(r, schoolClass);
    checkName("name", schoolClass.Name);
    saveWithRoles(schoolClass, [&](const store::DB& db) { return db.Create(schoolClass); });
    SetNotice(w, fmt::format("Class {} added", schoolClass.Name));
    http::Redirect(w, r, classURL(schoolClass), 303);
  }
}

void classesUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    ClassUpdatePage page;
    page.Class = firstByPathID<Class>(r);
    check(currDB.Find(page.Teachers));
    SortByLowered(page.Teachers, &Teacher::Surname, &Teacher::Name);
    log::Printf("Coordinator ID {}", page.Class.CoordinatorID);
    page.SelectedCoordinator = selected(page.Class.CoordinatorID);
    page.SelectedMinuter = selected(page.Class.MinuterID);
    page.SubmitUrl = {fmt::format("/classes/{}/update", page.Class.ID)};
    renderPage(w, r, "classes_add_update", page);
  } else if (r.method == "POST") {
    Class schoolClass = firstByPathID<Class>(r);
    decodeForm(r, schoolClass);
    checkName("name", schoolClass.Name);
    saveWithRoles(schoolClass, [&](const store::DB& db) { return db.Save(schoolClass); });
    SetNotice(w, fmt::format("Class {} changed", schoolClass.Name));
    http::Redirect(w, r, classURL(schoolClass), 303);
  }
}

void classesDeleteHandler(http::ResponseWriter& w, http::Request& r) {
  Class schoolClass = firstByPathID<Class>(r);
  check(currDB.Delete(schoolClass));
  SetNotice(w, fmt::format("Class {} deleted", schoolClass.Name),
            RestoreURL("classes", schoolClass.ID));
  writeJSON(w, {{"redirect_url", "/classes"}});
}

}  // namespace zeltra::api
