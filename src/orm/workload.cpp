#include "orm/workload.hpp"

#include <unordered_set>

#include "orm/records.hpp"

namespace zeltra::orm {

Workload WorkloadOf(std::int64_t hours, std::int64_t currHours) {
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
  return "none";
}

WorkloadFigures CountWorkload(const std::vector<Teacher>& teachers,
                              const std::vector<Activity>& activities) {
  WorkloadFigures figures;
  std::unordered_set<std::uint64_t> stored;
  stored.reserve(teachers.size());
  for (const Teacher& t : teachers) {
    stored.insert(t.ID);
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
  for (const Activity& a : activities)
    figures.ActivitiesWithoutTeacher += !stored.contains(a.TeacherID);
  return figures;
}

}  // namespace zeltra::orm
