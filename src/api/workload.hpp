// The workload overview: every teacher's hours against the contract's, the hours per
// class and per subject, and what needs attention; its data and its one read.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "api/page_frame.hpp"
#include "orm/names.hpp"
#include "orm/records.hpp"
#include "orm/workload.hpp"

namespace zeltra::api {

// One teacher's line: current hours (as the activities keep them) against the
// contract's. Gap is current minus contract, 0 without contract hours; Status is
// "over", "under", "full" or "none" (no contract hours).
struct WorkloadTeacher {
  std::uint64_t ID = 0;
  std::string Name;
  std::string Surname;
  std::int64_t Hours = 0;
  std::int64_t CurrHours = 0;
  std::int64_t Gap = 0;
  std::string GapText;  // "+2", "−3", "0"; "–" without contract hours
  std::string Status;

  std::string FullName() const { return orm::FullName(Surname, Name); }
};
BOOST_DESCRIBE_STRUCT(WorkloadTeacher, (),
                      (ID, Name, Surname, Hours, CurrHours, Gap, GapText, Status, FullName))

// A class's or a subject's hours, summed from its activities.
struct HoursSum {
  std::uint64_t ID = 0;
  std::string Name;
  std::int64_t Activities = 0;
  std::int64_t Hours = 0;

  std::string ShownName() const { return orm::ShownName(Name); }
};
BOOST_DESCRIBE_STRUCT(HoursSum, (), (ID, Name, Activities, Hours, ShownName))

// The sums of the activities per class or subject (`key`), in the order of `records`;
// an activity naming none of them counts nowhere.
template <class R>
std::vector<HoursSum> SumHours(const std::vector<R>& records,
                               const std::vector<orm::Activity>& activities,
                               std::uint64_t orm::Activity::*key) {
  const orm::StoredIDs at(records);
  std::vector<HoursSum> out;
  out.reserve(records.size());
  for (const R& r : records) out.push_back({r.ID, r.Name, 0, 0});
  for (const orm::Activity& a : activities) {
    std::size_t found = at.Find(a.*key);
    if (found == orm::StoredIDs::kNone) continue;
    ++out[found].Activities;
    out[found].Hours += a.Hours;
  }
  return out;
}

// An activity that needs attention: without a teacher, or naming a teacher, class or
// subject deleted since.
struct AttentionActivity {
  std::uint64_t ID = 0;
  std::string Name;
  std::int64_t Hours = 0;
  bool TeacherDeleted = false;
  bool ClassDeleted = false;
  bool SubjectDeleted = false;
};
BOOST_DESCRIBE_STRUCT(AttentionActivity, (),
                      (ID, Name, Hours, TeacherDeleted, ClassDeleted, SubjectDeleted))

// A class without a coordinator or without a minuter: none chosen, or the chosen
// teacher deleted since.
struct ClassMissingARole {
  std::uint64_t ID = 0;
  std::string Name;
  bool NoCoordinator = false;
  bool CoordinatorDeleted = false;
  bool NoMinuter = false;
  bool MinuterDeleted = false;

  std::string ShownName() const { return orm::ShownName(Name); }
};
BOOST_DESCRIBE_STRUCT(ClassMissingARole, (),
                      (ID, Name, NoCoordinator, CoordinatorDeleted, NoMinuter, MinuterDeleted,
                       ShownName))

// "workload". Teachers run from the most over-assigned to the most under-assigned,
// then those without contract hours (surname, then name, between equal gaps); the
// other lists by surname or name.
struct WorkloadPage : PageFrame {
  std::vector<WorkloadTeacher> Teachers;
  std::int64_t NumOver = 0;
  std::int64_t NumUnder = 0;
  std::int64_t NumNoContractHours = 0;
  std::int64_t ContractHours = 0;  // of every teacher
  std::int64_t CurrentHours = 0;   // of every teacher
  std::vector<HoursSum> Classes;
  std::vector<HoursSum> Subjects;
  std::int64_t ActivityHours = 0;  // of every activity
  // Needs attention.
  std::vector<WorkloadTeacher> TeachersWithoutActivities;
  std::vector<WorkloadTeacher> TeachersWithoutContractHours;
  std::vector<ClassMissingARole> ClassesMissingARole;
  std::vector<AttentionActivity> ActivitiesWithoutTeacher;
  std::vector<AttentionActivity> ActivitiesOfDeletedRecords;  // a class or subject deleted
};
BOOST_DESCRIBE_STRUCT(WorkloadPage, (PageFrame),
                      (Teachers, NumOver, NumUnder, NumNoContractHours, ContractHours, CurrentHours,
                       Classes, Subjects, ActivityHours, TeachersWithoutActivities,
                       TeachersWithoutContractHours, ClassesMissingARole, ActivitiesWithoutTeacher,
                       ActivitiesOfDeletedRecords))

// The overview from `db` in four statements whatever the number of rows (the
// teachers, classes, subjects and activities, each read whole); throws on a store
// failure. A role or an activity's teacher, class or subject that names a record not
// stored (deleted, or never there) is marked deleted; an id of 0 names none.
WorkloadPage LoadWorkloadPage(const store::DB& db);

}  // namespace zeltra::api
