// The page data that the activity handlers hand to their templates, and the list's
// one read, which the list handler runs.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/page_frame.hpp"
#include "orm/records.hpp"
#include "platform/html/value.hpp"

namespace zeltra::api {

// The choice a drop-down list marks: an id mapped to "selected"; other ids give "".
using Selection = std::map<std::uint64_t, std::string>;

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

// "activities_add_update" for a new activity.
struct ActivityAddPage : PageFrame {
  bool Update = false;
  std::vector<orm::Teacher> AllTeachers;
  std::vector<orm::Class> AllClasses;
  std::vector<orm::Subject> AllSubjects;
  html::TrustedURL SubmitUrl;
  // The teacher or class chosen already, when the form was opened from its page.
  Selection SelectedTeacher;
  Selection SelectedSubject;
  Selection SelectedClass;
  // A new activity names no record yet, so none of them is deleted.
  bool TeacherDeleted = false;
  bool SubjectDeleted = false;
  bool ClassDeleted = false;
};
BOOST_DESCRIBE_STRUCT(ActivityAddPage, (PageFrame),
                      (Update, AllTeachers, AllClasses, AllSubjects, SubmitUrl, SelectedTeacher,
                       SelectedSubject, SelectedClass, TeacherDeleted, SubjectDeleted,
                       ClassDeleted))

// "activities_add_update" for a stored activity, its related records not loaded.
struct ActivityUpdatePage : PageFrame {
  bool Update = true;
  html::TrustedURL SubmitUrl;
  orm::Activity Activity;
  std::vector<orm::Teacher> AllTeachers;
  std::vector<orm::Subject> AllSubjects;
  std::vector<orm::Class> AllClasses;
  Selection SelectedTeacher;
  Selection SelectedSubject;
  Selection SelectedClass;
  // The activity names a record that is not among the choices: deleted since.
  bool TeacherDeleted = false;
  bool SubjectDeleted = false;
  bool ClassDeleted = false;
};
BOOST_DESCRIBE_STRUCT(ActivityUpdatePage, (PageFrame),
                      (Update, SubmitUrl, Activity, AllTeachers, AllSubjects, AllClasses,
                       SelectedTeacher, SelectedSubject, SelectedClass, TeacherDeleted,
                       SubjectDeleted, ClassDeleted))

// Every activity with its subject, teacher and class from `db`; throws on a store
// failure.
ActivitiesPage LoadActivitiesPage(const store::DB& db);

}  // namespace zeltra::api
