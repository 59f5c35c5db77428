// How a teacher's current hours stand against the contract's, and the school's
// figures of it, which the dashboard and the workload overview both show.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

#include "orm/fwd.hpp"

namespace zeltra::orm {

// A contract of 0 hours is one not entered yet (an imported teacher has it), against
// which no current hours are on, over or under.
enum class Workload { kNoContractHours, kUnder, kOnContract, kOver };

Workload WorkloadOf(std::int64_t hours, std::int64_t currHours);
// "none", "under", "full" or "over": the name the pages and their scripts use.
std::string_view WorkloadName(Workload workload);

// How many stored teachers stand in each way, and how many stored activities have no
// stored teacher (none chosen, or the chosen one deleted since).
struct WorkloadFigures {
  std::int64_t Over = 0;
  std::int64_t Under = 0;
  std::int64_t OnContract = 0;
  std::int64_t NoContractHours = 0;
  std::int64_t ActivitiesWithoutTeacher = 0;
};
BOOST_DESCRIBE_STRUCT(WorkloadFigures, (),
                      (Over, Under, OnContract, NoContractHours, ActivitiesWithoutTeacher))

// The figures of `teachers` and `activities`, each every stored record of its kind as
// one whole-table read gives them.
WorkloadFigures CountWorkload(const std::vector<Teacher>& teachers,
                              const std::vector<Activity>& activities);

}  // namespace zeltra::orm
