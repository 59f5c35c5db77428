// The page data of the dashboard and the school pages.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <vector>

#include "api/page_frame.hpp"
#include "orm/records.hpp"
#include "orm/school.hpp"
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

using orm::Counts;

// The counts from `db` (orm::CountRecords); a store failure fails the request.
Counts CountRecords(const store::DB& db);

}  // namespace zeltra::api
