// The class pages: the list, one class's page with its teachers, the add and change
// forms with coordinator and minuter, and the delete.
#include <fmt/format.h>

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/form_page.hpp"
#include "api/imports.hpp"
#include "api/page_frame.hpp"
#include "api/sort.hpp"
#include "api/trash.hpp"
#include "detail/pages.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "orm/trash.hpp"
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

// What the class form shows: the class, the teachers to choose its roles from, and
// the chosen ones.
struct ClassForm {
  orm::Class Class;
  std::vector<Teacher> Teachers;
  Selection SelectedCoordinator;
  Selection SelectedMinuter;
};
BOOST_DESCRIBE_STRUCT(ClassForm, (), (Class, Teachers, SelectedCoordinator, SelectedMinuter))

std::string classURL(const Class& schoolClass) {
  return fmt::format("/classes/{}", schoolClass.ID);
}

// The class form with the teachers its roles are chosen from, by surname and name.
void renderForm(http::ResponseWriter& w, const http::Request& r, FormPage<ClassForm>& page) {
  check(currDB.Find(page.Teachers));
  SortByLowered(page.Teachers, &Teacher::Surname, &Teacher::Name);
  renderPage(w, r, "classes_add_update", page);
}

// The posted form onto `schoolClass`, saved with its roles; then "Class 2A <done>"
// on the class's page.
void saveForm(http::ResponseWriter& w, const http::Request& r, Class schoolClass,
              std::string_view done) {
  decodeForm(r, schoolClass);
  checkName("name", schoolClass.Name);
  check(orm::SaveWithRoles(currDB, schoolClass));
  SetNotice(w, fmt::format("Class {} {}", schoolClass.Name, done));
  http::Redirect(w, r, classURL(schoolClass), 303);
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
  check(orm::LoadRoles(currDB, page.Class));
  page.DeleteEffect = DeleteEffect(check(orm::ActivitiesOf(currDB, page.Class)), "Its", "class");
  renderPage(w, r, "classes_show", page);
}

void classesAddHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    FormPage<ClassForm> page(false, "/classes/add");
    renderForm(w, r, page);
  } else if (r.method == "POST") {
    saveForm(w, r, Class{}, "added");
  }
}

void classesUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    Class schoolClass = firstByPathID<Class>(r);
    FormPage<ClassForm> page(true, fmt::format("/classes/{}/update", schoolClass.ID));
    page.Class = std::move(schoolClass);
    log::Printf("Coordinator ID {}", page.Class.CoordinatorID);
    page.SelectedCoordinator = Selected(page.Class.CoordinatorID);
    page.SelectedMinuter = Selected(page.Class.MinuterID);
    renderForm(w, r, page);
  } else if (r.method == "POST") {
    saveForm(w, r, firstByPathID<Class>(r), "changed");
  }
}

void classesDeleteHandler(http::ResponseWriter& w, http::Request& r) {
  deleteAndAnswer(w, r, "classes", orm::DeleteRecord<Class>, [](const Class& schoolClass) {
    return fmt::format("Class {} deleted", schoolClass.Name);
  });
}

}  // namespace zeltra::api
