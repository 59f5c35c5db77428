// The page data that the teacher handlers hand to their templates, and the steps
// of the teacher list, which the list handler runs one after the other.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/form_page.hpp"
#include "api/page_frame.hpp"
#include "api/sort.hpp"
#include "orm/records.hpp"
#include "platform/html/value.hpp"

namespace zeltra::api {

// "teachers": every teacher with its classes and subjects.
// With the address's "?workload=over" (under, full, none), those whose hours stand so.
struct TeachersPage : PageFrame {
  std::vector<orm::Teacher> Teachers;
  std::int64_t Total = 0;  // the teachers before the filter
  std::string Workload;    // the filter, empty for none
};
BOOST_DESCRIBE_STRUCT(TeachersPage, (PageFrame), (Teachers, Total, Workload))

// "teachers_show": the teacher (its own lists empty) and its three lists; then
// every class and subject, the choices of the page's link pickers.
struct TeacherPage : PageFrame {
  orm::Teacher Teacher;
  std::vector<orm::Subject> Subjects;
  std::vector<orm::Class> Classes;
  std::vector<orm::Activity> Activities;
  std::vector<orm::Class> AllClasses;
  std::vector<orm::Subject> AllSubjects;
  std::string DeleteEffect;  // what deleting the teacher leaves, for the dialog
  // The activities that give each linked class or subject, by its id: their names.
  std::map<std::uint64_t, std::string> ClassImpliedBy, SubjectImpliedBy;
};
BOOST_DESCRIBE_STRUCT(TeacherPage, (PageFrame),
                      (Teacher, Subjects, Classes, Activities, AllClasses, AllSubjects,
                       DeleteEffect, ClassImpliedBy, SubjectImpliedBy))

// What the teacher form shows of the teacher (see FormPage).
struct TeacherForm {
  orm::Teacher Teacher;
};
BOOST_DESCRIBE_STRUCT(TeacherForm, (), (Teacher))

// The list's steps: every teacher with its classes and subjects from `db` (throws
// on a store failure), then sorted by surname.
TeachersPage LoadTeachersPage(const store::DB& db);
void SortTeachersPage(TeachersPage& page);

}  // namespace zeltra::api
