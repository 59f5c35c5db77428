// The teacher pages: the list, one teacher's page, the add and change forms, the
// delete and the user-name question.
#include "api/teachers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "api/api.hpp"
#include "api/imports.hpp"
#include "api/trash.hpp"
#include "detail/pages.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "orm/trash.hpp"
#include "orm/workload.hpp"
#include "platform/html/value.hpp"
#include "platform/http/redirect.hpp"

namespace zeltra::api {
namespace {

using orm::Activity;
using orm::Class;
using orm::currDB;
using orm::Subject;
using orm::Teacher;

std::string teacherURL(const Teacher& teacher) {
  return fmt::format("/teachers/{}", teacher.ID);
}

// "Teacher Maria Rossi <done>", as the office says it.
std::string teacherNotice(const Teacher& teacher, std::string_view done) {
  return fmt::format("Teacher {} {} {}", teacher.Name, teacher.Surname, done);
}

// What the teacher form may not leave: a blank name or surname, hours out of range.
void checkTeacherForm(const Teacher& teacher) {
  checkName("name", teacher.Name);
  checkName("surname", teacher.Surname);
  checkHours(teacher.Hours);
}

}  // namespace

TeachersPage LoadTeachersPage(const store::DB& db) {
  TeachersPage page;
  check(db.Preload(&Teacher::Classes).Preload(&Teacher::Subjects).Find(page.Teachers));
  return page;
}

// Only the surname decides, in lower case: "Rossi" and "rossi" are equal and keep the order in
// which the store gave them, whatever their first names.
void SortTeachersPage(TeachersPage& page) {
  SortByLowered(page.Teachers, &Teacher::Surname);
}

void teachersHandler(http::ResponseWriter& w, http::Request& r) {
  TeachersPage page = LoadTeachersPage(currDB);
  SortTeachersPage(page);
  // Counted before the filter removes anyone, so the page can say, for example, 6 of 40 teachers.
  page.Total = static_cast<std::int64_t>(page.Teachers.size());
  page.Workload = r.FormValue("workload");
  if (!page.Workload.empty()) {
    // The filter is compared with the name of each teacher's computed workload, so a value that
    // matches no such name leaves an empty list, not an error.
    std::erase_if(page.Teachers, [&](const Teacher& t) {
      return orm::WorkloadName(orm::WorkloadOf(t.Hours, t.CurrHours)) != page.Workload;
    });
  }
  renderPage(w, r, "teachers", page);
}

void teacherShowHandler(http::ResponseWriter& w, http::Request& r) {
  TeacherPage page;
  page.Teacher = firstByPathID<Teacher>(r);
  // Related fills the page's lists and leaves the teacher's own ones empty; the template reads the
  // former.
  check(currDB.For(page.Teacher).Related(page.Subjects, &Teacher::Subjects));
  check(currDB.For(page.Teacher).Related(page.Classes, &Teacher::Classes));
  SortByLowered(page.Classes, &Class::Name);
  // With their class and subject, so that one deleted since is marked as such.
  check(currDB.Preload(&Activity::Class)
            .Preload(&Activity::Subject)
            .For(page.Teacher)
            .Related(page.Activities));
  // Most hours first. This order also decides how the names are joined in the two maps below;
  // activities with equal hours may come in either order.
  std::sort(page.Activities.begin(), page.Activities.end(),
            [](const Activity& a, const Activity& b) { return a.Hours > b.Hours; });
  // The page holds the teacher's activities already: what a delete leaves is theirs.
  orm::ActivitiesLeft left;
  // Activities of 4 and 2 hours give a count of 2 and 6 hours, with no second query.
  for (const Activity& activity : page.Activities) {
    ++left.Count;
    left.Hours += activity.Hours;
  }
  page.DeleteEffect = DeleteEffect(left, "Their", "teacher");
  for (const Activity& activity : page.Activities) {
    // Each activity adds its name under its class and under its subject. The pairs hold pointers
    // to the maps because pairs of maps would be copies, and the names would be lost with them.
    // With "Algebra" and then "Lab" both in class 3, ClassImpliedBy[3] becomes "Algebra, Lab"; an
    // id without an entry is a link that none of these activities gives.
    for (auto [implied, id] : {std::pair{&page.ClassImpliedBy, activity.ClassID},
                               std::pair{&page.SubjectImpliedBy, activity.SubjectID}}) {
      // The first access creates an empty string, which is how the next line knows to leave out
      // the comma.
      std::string& names = (*implied)[id];
      names += (names.empty() ? "" : ", ") + activity.Name;
    }
  }
  // The pickers get their own full lists, separate from the linked ones above, so sorting or
  // filtering one does not touch the other.
  check(currDB.Find(page.AllClasses));
  SortByLowered(page.AllClasses, &Class::Name);
  check(currDB.Find(page.AllSubjects));
  SortByLowered(page.AllSubjects, &Subject::Name);
  renderPage(w, r, "teachers_show", page);
}

void teachersAddHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    renderPage(w, r, "teachers_add_update", FormPage<TeacherForm>(false, "/teachers/add"));
    return;
  }
  Teacher teacher;
  decodeForm(r, teacher);
  checkTeacherForm(teacher);
  // Create has to come before the notice and the redirect: a failure must not announce an added
  // teacher, and the address is built from the new ID.
  check(ownRow().Create(teacher));
  SetNotice(w, teacherNotice(teacher, "added"));
  http::Redirect(w, r, teacherURL(teacher), 303);
}

void teacherUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  // Loaded before the method is looked at, so an unknown id fails alike for the form and for the
  // change. The form is then filled from this record, and a change is decoded over it.
  Teacher teacher = firstByPathID<Teacher>(r);
  if (r.method == "GET") {
    FormPage<TeacherForm> page(true, fmt::format("/teachers/{}/update", teacher.ID));
    page.Teacher = std::move(teacher);
    renderPage(w, r, "teachers_add_update", page);
    return;
  }
  decodeForm(r, teacher);
  checkTeacherForm(teacher);
  check(orm::UpdateTeacher(currDB, teacher));
  // The form has overwritten the record by now, so the message gives the new name and surname.
  SetNotice(w, teacherNotice(teacher, "changed"));
  http::Redirect(w, r, teacherURL(teacher), 303);
}

void teachersDeleteHandler(http::ResponseWriter& w, http::Request& r) {
  // Uses the same helper as the subjects' delete; only the list's name, the record type and the
  // wording differ.
  deleteAndAnswer(w, r, "teachers", orm::DeleteRecord<Teacher>,
                  [](const Teacher& teacher) { return teacherNotice(teacher, "deleted"); });
}

void teachersCheckUsernameHandler(http::ResponseWriter& w, http::Request& r) {
  const bool exists = orm::UsernameTaken(currDB, r.PathValue("username"));
  writeJSON(w, {{"exists", exists}});
}

}  // namespace zeltra::api
