// The page data that the teacher handlers hand to their templates, and the steps
// of the teacher list, which the list handler runs one after the other.
#pragma once

#include <boost/describe.hpp>
#include <vector>

#include "api/sort.hpp"
#include "orm/records.hpp"
#include "platform/html/value.hpp"

namespace zeltra::api {

// "teachers": every teacher with its classes and subjects.
struct TeachersPage {
  std::vector<orm::Teacher> Teachers;
  std::string ImportNotice;  // what an import just did, when it says
};
BOOST_DESCRIBE_STRUCT(TeachersPage, (), (Teachers, ImportNotice))

// "teachers_show": the teacher (its own lists empty) and its three lists; then
// every class and subject, the choices of the page's link pickers.
struct TeacherPage {
  orm::Teacher Teacher;
  std::vector<orm::Subject> Subjects;
  std::vector<orm::Class> Classes;
  std::vector<orm::Activity> Activities;
  std::vector<orm::Class> AllClasses;
  std::vector<orm::Subject> AllSubjects;
};
BOOST_DESCRIBE_STRUCT(TeacherPage, (),
                      (Teacher, Subjects, Classes, Activities, AllClasses, AllSubjects))

// "teachers_add_update" for a stored one.
struct UpdatePage {
  bool Update = true;
  html::TrustedURL SubmitUrl;
  orm::Teacher Teacher;
};
BOOST_DESCRIBE_STRUCT(UpdatePage, (), (Update, SubmitUrl, Teacher))

// The list's steps: every teacher with its classes and subjects from `db` (throws
// on a store failure), then sorted by surname.
TeachersPage LoadTeachersPage(const store::DB& db);
void SortTeachersPage(TeachersPage& page);

}  // namespace zeltra::api
