/*
 * Sorts teachers by their current hours against the contract's, tallies the result for the school,
 * and reads the whole tables such tallies need.
 */
#include "orm/workload.hpp"

namespace zeltra::orm {

Workload WorkloadOf(std::int64_t hours, std::int64_t currHours) {
  // Tested first, or a teacher with 0 contract hours and 5 current ones would come out as over,
  // and one with 0 and 0 as on contract.
  if (hours == 0) return Workload::kNoContractHours;
  if (currHours > hours) return Workload::kOver;
  if (currHours < hours) return Workload::kUnder;
  return Workload::kOnContract;
}

std::string_view WorkloadName(Workload workload) {
  switch (workload) {
    case Workload::kNoContractHours:
      return "none";
    case Workload::kUnder:
      return "under";
    case Workload::kOnContract:
      return "full";
    case Workload::kOver:
      return "over";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "none";
}

WorkloadFigures CountWorkload(const std::vector<Teacher>& teachers,
                              const std::vector<Activity>& activities) {
  WorkloadFigures figures;
  for (const Teacher& t : teachers) {
    switch (WorkloadOf(t.Hours, t.CurrHours)) {
      case Workload::kNoContractHours:
        ++figures.NoContractHours;
        break;
      case Workload::kUnder:
        ++figures.Under;
        break;
      case Workload::kOnContract:
        ++figures.OnContract;
        break;
      case Workload::kOver:
        ++figures.Over;
        break;
    }
  }
  // Indexed once, so each activity below costs a lookup, not a search through the teachers.
  const StoredIDs stored(teachers);
  // The bool adds 0 or 1: with teachers 1 and 2 stored, activities with TeacherID 0, 2 and 9 add
  // 2.
  for (const Activity& a : activities)
    figures.ActivitiesWithoutTeacher += !stored.Holds(a.TeacherID);
  return figures;
}

// The first failed read ends it, and the lists already filled are dropped.
Result<SchoolRecords> ReadSchoolRecords(const store::DB& db) {
  SchoolRecords school;
  if (auto error = db.Find(school.teachers).Err()) return *error;
  if (auto error = db.Find(school.classes).Err()) return *error;
  if (auto error = db.Find(school.subjects).Err()) return *error;
  if (auto error = db.Find(school.activities).Err()) return *error;
  return school;
}

}  // namespace zeltra::orm
