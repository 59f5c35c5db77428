/*
 * Counts the stored records table by table and recomputes the teachers' hours one after another;
 * both stop at the first store error and hand it back.
 */
#include "orm/school.hpp"

#include <vector>

#include "orm/records.hpp"

namespace zeltra::orm {

using store::Outcome;

Result<Counts> CountRecords(const store::DB& db) {
  Counts counts;
  if (auto counted = Outcome(db.Count<Teacher>(counts.teachers)); !counted) return counted.error();
  if (auto counted = Outcome(db.Count<Class>(counts.classes)); !counted) return counted.error();
  if (auto counted = Outcome(db.Count<Activity>(counts.activities)); !counted) {
    return counted.error();
  }
  if (auto counted = Outcome(db.Count<Subject>(counts.subjects)); !counted) return counted.error();
  return counts;
}

Result<void> ReloadHoursAndIssues(const store::DB& db) {
  std::vector<Teacher> teachers;
  if (auto found = Outcome(db.Find(teachers)); !found) return found;
  for (Teacher& teacher : teachers) {
    // The body may run again after a deadlock, so it keeps no state between runs but what
    // CalcHours sums afresh.
    auto done = db.RetriedTransaction([&](const store::Tx& tx) -> Result<void> {
      if (auto summed = teacher.CalcHours(tx); !summed) return summed;
      Issue issues;
      auto deleted = tx.Where("teacher_id = ?", teacher.ID).Delete(issues);
      // A teacher without issues is a success here; passed on as an error, it would undo the hours
      // just written.
      if (store::NotFound(deleted)) return {};
      return Outcome(deleted);
    });
    // Teachers done before the failure keep their new hours, each having had its own transaction.
    if (auto failed = Outcome(done); !failed) return failed;
  }
  return {};
}

}  // namespace zeltra::orm
