// The page data that the activity handlers hand to their templates, and the list's
// one read, which the list handler runs.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "api/form_page.hpp"
#include "api/page_frame.hpp"
#include "orm/records.hpp"

namespace zeltra::api {

// "activities": every activity with its subject, teacher and class; with the
// address's filters ("?class_id=3&teacher_id=0"), those that match them, and the
// filters' choices.
struct ActivitiesPage : PageFrame {
  std::vector<orm::Activity> Activities;
  std::int64_t Total = 0;       // the activities before the filters
  std::int64_t TotalHours = 0;  // of the activities listed
  bool Filtered = false;
  std::vector<orm::Class> AllClasses;
  std::vector<orm::Subject> AllSubjects;
  std::vector<orm::Teacher> AllTeachers;
  Selection FilterClass, FilterSubject, FilterTeacher;
  bool WithoutTeacher = false;  // only the activities that have no teacher
};
BOOST_DESCRIBE_STRUCT(ActivitiesPage, (PageFrame),
                      (Activities, Total, TotalHours, Filtered, AllClasses, AllSubjects,
                       AllTeachers, FilterClass, FilterSubject, FilterTeacher, WithoutTeacher))

// What the activity form shows (see FormPage): the activity, the choices, and the
// chosen ones; a new activity's form opened from a teacher's or a class's page has
// them chosen already.
struct ActivityForm {
  orm::Activity Activity;
  std::vector<orm::Teacher> AllTeachers;
  std::vector<orm::Subject> AllSubjects;
  std::vector<orm::Class> AllClasses;
  Selection SelectedTeacher;
  Selection SelectedSubject;
  Selection SelectedClass;
  // The activity names a record that is not among the choices: deleted since. A new
  // activity names none.
  bool TeacherDeleted = false;
  bool SubjectDeleted = false;
  bool ClassDeleted = false;
};
BOOST_DESCRIBE_STRUCT(ActivityForm, (),
                      (Activity, AllTeachers, AllSubjects, AllClasses, SelectedTeacher,
                       SelectedSubject, SelectedClass, TeacherDeleted, SubjectDeleted,
                       ClassDeleted))

// Every activity with its subject, teacher and class from `db`; a store failure
// fails the request.
ActivitiesPage LoadActivitiesPage(const store::DB& db);

}  // namespace zeltra::api
