/*
 * Chooses by record type how a deleted record comes back: the row alone, or the row with what its
 * own Restore rebuilds. Either way runs in a retried transaction.
 */
#include "orm/trash.hpp"

namespace zeltra::orm {
namespace {

using store::Outcome;

template <class R>
Result<void> restoreAsItWas(const store::DB& db, R& record) {
  return Outcome(
      db.RetriedTransaction([&](const store::Tx& tx) { return Outcome(tx.Restore(record)); }));
}

// R must have a Restore that takes the transaction: all its writes go through tx, so a failure
// part way undoes the restored row too.
template <class R>
Result<void> restoreWithBookkeeping(const store::DB& db, R& record) {
  return Outcome(db.RetriedTransaction([&](const store::Tx& tx) { return record.Restore(tx); }));
}

}  // namespace

Result<void> RestoreFromTrash(const store::DB& db, Teacher& teacher) {
  return restoreWithBookkeeping(db, teacher);
}

Result<void> RestoreFromTrash(const store::DB& db, Activity& activity) {
  return restoreWithBookkeeping(db, activity);
}

Result<void> RestoreFromTrash(const store::DB& db, Class& schoolClass) {
  return restoreAsItWas(db, schoolClass);
}

Result<void> RestoreFromTrash(const store::DB& db, Subject& subject) {
  return restoreAsItWas(db, subject);
}

}  // namespace zeltra::orm
