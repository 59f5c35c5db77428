// The page data of the dashboard and the school pages.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <vector>

#include "api/page_frame.hpp"
#include "orm/records.hpp"
#include "orm/workload.hpp"

namespace zeltra::api {

// "dashboard": how many records of each kind are stored, how the teachers' hours
// stand, every issue with the teacher it concerns, and whether the school is still
// empty (no teachers, classes or subjects), when its next step is the imports.
struct DashboardPage : PageFrame {
  std::int64_t NumOfTeachers = 0;
  std::int64_t NumOfSubjects = 0;
  std::int64_t NumOfClasses = 0;
  std::int64_t NumOfActivities = 0;
  std::vector<orm::Issue> Issues;
  orm::WorkloadFigures Workload;
  bool EmptySchool = false;
};
BOOST_DESCRIBE_STRUCT(DashboardPage, (PageFrame),
                      (NumOfTeachers, NumOfSubjects, NumOfClasses, NumOfActivities, Issues,
                       Workload, EmptySchool))

// "school_show": the school with the same counts; Issues stays empty.
struct SchoolPage : PageFrame {
  orm::School School;
  std::int64_t NumOfTeachers = 0;
  std::int64_t NumOfSubjects = 0;
  std::int64_t NumOfClasses = 0;
  std::int64_t NumOfActivities = 0;
  std::vector<orm::Issue> Issues;
};
BOOST_DESCRIBE_STRUCT(SchoolPage, (PageFrame),
                      (School, NumOfTeachers, NumOfSubjects, NumOfClasses, NumOfActivities, Issues))

// "school_update".
struct SchoolUpdatePage : PageFrame {
  bool Update = true;
  orm::School School;
};
BOOST_DESCRIBE_STRUCT(SchoolUpdatePage, (PageFrame), (Update, School))

// The four counts, each the number of stored records that are not deleted.
struct Counts {
  std::int64_t teachers = 0, subjects = 0, classes = 0, activities = 0;

  // Nothing to plan with yet: activities need a class and a subject.
  bool EmptySchool() const { return teachers == 0 && classes == 0 && subjects == 0; }
};

// The counts from `db`; throws on a store failure.
Counts CountRecords(const store::DB& db);

}  // namespace zeltra::api
