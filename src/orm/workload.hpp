// How a teacher's current hours stand against the contract's, and the school's
// figures of it, which the dashboard and the workload overview both show.
#pragma once

#include <algorithm>
#include <boost/describe.hpp>
#include <cstdint>
#include <string_view>
#include <unordered_map>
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

// The ids of the stored records of one kind, each with its place in their list:
// they tell a reference to none (id 0) from one to a record not stored (deleted
// since, or never there), and find the record. Ids come from AUTO_INCREMENT and lie
// close together, so most lists are found through an array by id, one read each; a
// list whose ids lie far apart (beyond 8 places per record and a few thousand) is
// found through a hash map.
class StoredIDs {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  template <class R>
  explicit StoredIDs(const std::vector<R>& records) {
    std::uint64_t top = 0;
    for (const R& record : records) top = std::max(top, record.ID);
    dense_ = top <= 8 * records.size() + 4096;
    if (dense_) {
      byId_.assign(top + 1, kAbsent);
      for (std::size_t i = 0; i < records.size(); ++i) {
        byId_[records[i].ID] = static_cast<std::uint32_t>(i);
      }
    } else {
      sparse_.reserve(records.size());
      for (std::size_t i = 0; i < records.size(); ++i) sparse_.emplace(records[i].ID, i);
    }
  }

  // The place in the list of the record with this id, or kNone.
  std::size_t Find(std::uint64_t id) const {
    if (dense_) return id < byId_.size() && byId_[id] != kAbsent ? byId_[id] : kNone;
    auto found = sparse_.find(id);
    return found == sparse_.end() ? kNone : found->second;
  }
  bool Holds(std::uint64_t id) const { return Find(id) != kNone; }
  // Whether `id` names a record, and no stored one.
  bool Deleted(std::uint64_t id) const { return id != 0 && !Holds(id); }

 private:
  static constexpr std::uint32_t kAbsent = static_cast<std::uint32_t>(-1);
  bool dense_ = false;
  std::vector<std::uint32_t> byId_;
  std::unordered_map<std::uint64_t, std::size_t> sparse_;
};

}  // namespace zeltra::orm
