// The school as a whole: how many records of each kind it keeps, and the reload
// that brings every teacher's hours up to date and clears the issues.
#pragma once

#include <cstdint>

#include "platform/store/db.hpp"

namespace zeltra::orm {

// The four counts, each the number of stored records that are not deleted.
struct Counts {
  std::int64_t teachers = 0, subjects = 0, classes = 0, activities = 0;

  // Nothing to plan with yet: activities need a class and a subject.
  bool EmptySchool() const { return teachers == 0 && classes == 0 && subjects == 0; }
};

// The counts from `db`.
Result<Counts> CountRecords(const store::DB& db);

// Sums every teacher's current hours again and deletes their issues: one
// transaction per teacher, so that the row is held while its sum is taken and
// written, and no more than one row at a time.
Result<void> ReloadHoursAndIssues(const store::DB& db);

}  // namespace zeltra::orm
