// How a teacher's current hours stand against the contract's, and the school's
// figures of it, which the dashboard and the workload overview both show.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orm/records.hpp"
#include "platform/error/error.hpp"
#include "platform/store/db.hpp"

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

// Every stored teacher, class, subject and activity: what the overview, the
// activities export and the activity import read whole.
struct SchoolRecords {
  std::vector<Teacher> teachers;
  std::vector<Class> classes;
  std::vector<Subject> subjects;
  std::vector<Activity> activities;
};
// Reads the four tables whole, one statement each, whatever the number of rows.
Result<SchoolRecords> ReadSchoolRecords(const store::DB& db);

// The ids of the stored records of one kind, which tell a reference to none (id 0)
// from one to a record not stored: deleted since, or never there.
class StoredIDs {
 public:
  template <class R>
  explicit StoredIDs(const std::vector<R>& records) {
    ids_.reserve(records.size());
    for (const R& record : records) ids_.insert(record.ID);
  }

  bool Holds(std::uint64_t id) const { return ids_.contains(id); }
  // Whether `id` names a record, and no stored one.
  bool Deleted(std::uint64_t id) const { return id != 0 && !Holds(id); }

 private:
  std::unordered_set<std::uint64_t> ids_;
};

}  // namespace zeltra::orm
