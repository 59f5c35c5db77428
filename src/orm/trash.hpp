// Deleting a teacher, class or subject, and taking any record back from the trash.
#pragma once

#include "orm/records.hpp"
#include "platform/store/db.hpp"

namespace zeltra::orm {

// Deletes the live record of R with id `id` (its hooks run); the record as it was
// deleted. For a teacher, class or subject: an activity's delete has bookkeeping of
// its own (DeleteActivity).
template <class R>
Result<R> DeleteRecord(const store::DB& db, store::IdArg id) {
  R record;
  if (auto found = store::Outcome(db.First(record, id)); !found) return found.error();
  if (auto deleted = store::Outcome(db.Delete(record)); !deleted) return deleted.error();
  return record;
}

// Takes the deleted record back from the trash, in one transaction that goes again
// from the start after a deadlock. A teacher and an activity come back with their
// bookkeeping (Teacher::Restore, Activity::Restore); a class or subject as it was,
// since deleting it unlinked nothing.
Result<void> RestoreFromTrash(const store::DB& db, Teacher& teacher);
Result<void> RestoreFromTrash(const store::DB& db, Activity& activity);
Result<void> RestoreFromTrash(const store::DB& db, Class& schoolClass);
Result<void> RestoreFromTrash(const store::DB& db, Subject& subject);

}  // namespace zeltra::orm
