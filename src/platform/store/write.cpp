// Writes: create, save, delete, update column, link and unlink, each with its hooks
// inside one transaction.
#include <chrono>
#include <random>
#include <thread>

#include "detail/operation.hpp"

namespace zeltra::store {
namespace {

// Two transactions that collided would collide again if both went again at once: a
// short random pause first, longer with each attempt (up to 10 ms, 20 ms, ...).
void pauseBeforeAttempt(int attempt) {
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_int_distribution<int> milliseconds(1, 10 * attempt);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds(random)));
}

}  // namespace

struct Internals {
  // Runs the hook; one that failed fails the operation with its error, which the
  // statement that failed in it has logged already.
  static bool CallHook(const RecordType& meta, Hook hook, RecordBase* record, const Tx& tx,
                       Operation& op) {
    auto done = meta.CallHook(hook, *record, tx);
    if (!done) op.Errors().push_back(std::move(done.error()));
    return done.has_value();
  }

  // Runs `body(tx, op)` inside a transaction, every statement of the body on the
  // transaction's connection: the handle's own transaction when it has one (joined:
  // neither commit nor rollback here), else a new one that commits when the body
  // left no error and rolls back otherwise. A hook that fails leaves its error, so it
  // rolls back as well; one that throws rolls back and the exception goes on to the
  // caller.
  //
  // A deadlock (on a cluster, also a commit refused by certification) rolled the
  // whole transaction back on the server, as does a connection lost before the
  // commit went. With `retry`, when the transaction is the store's own operation,
  // whose caller has seen nothing of it yet, the body runs again in a new
  // transaction (on a new connection, so on another node of a cluster when its own
  // is gone), up to kAttempts times (saves of related records at once deadlock now
  // and then in the normal course), after a lost connection once only (the loss
  // may be a time limit, and the caller must not wait for several); a hook that
  // failed because of it counts the same. A body of the caller's own (Transaction)
  // has handed its reads out already, and is not run again, unless the caller
  // says it may be (RetriedTransaction).
  static constexpr int kAttempts = 10;

  template <typename Body>
  static DB InTransaction(const DB& handle, Body&& body, bool retry = true) {
    if (handle.tx_) {
      Tx tx(handle.bare());
      Operation op(tx);
      body(tx, op);
      return handle.withErrors(std::move(op.Errors()));
    }
    bool lostOnce = false;
    for (int attempt = 1;; ++attempt) {
      Tx tx(handle.bare());
      if (auto begun = Begin(handle, tx); !begun) {
        Operation failed(handle);
        failed.Fail(std::move(begun.error()));
        return handle.withErrors(std::move(failed.Errors()));
      }
      Operation op(tx);
      auto again = [&] {
        const auto& undone = tx.tx_->RolledBack();
        if (!retry || attempt == kAttempts || !undone) return false;
        bool lost = undone->peerCode != kDeadlock;
        if (lost && lostOnce) return false;
        lostOnce = lostOnce || lost;
        if (!lost) pauseBeforeAttempt(attempt);
        return true;
      };
      try {
        body(tx, op);
      } catch (...) {
        Operation(tx).RunText("ROLLBACK");
        if (again()) continue;
        throw;
      }
      if (!op.Failed() && !tx.tx_->RolledBack()) {
        tx.tx_->Committing();
        op.RunText("COMMIT");
      }
      if (const auto& undone = tx.tx_->RolledBack()) {
        Operation(tx).RunText("ROLLBACK");
        if (again()) continue;
        // A hook may have dropped the failure of its statement; the outcome keeps it.
        if (!op.Failed()) op.Errors().push_back(*undone);
      } else if (op.Failed()) {
        Operation(tx).RunText("ROLLBACK");
      }
      return handle.withErrors(std::move(op.Errors()));
    }
  }

  // Opens a transaction for `tx` on a connection of the pool. A pooled connection
  // that the server dropped while idle is replaced before anything ran on it.
  static Result<void> Begin(const DB& handle, DB& tx) {
    bool fresh = false;
    for (;;) {
      auto acquired = handle.pool_->Acquire(fresh);
      if (!acquired) return acquired.error();
      Lease lease = std::move(*acquired);
      handle.pool_->CountStatement();
      auto started = lease->RunText("START TRANSACTION");
      if (!started && lease->Broken() && lease.Reused()) {
        fresh = true;
        continue;
      }
      if (!started) return started.error();
      tx.tx_ = std::make_shared<OpenTransaction>(std::move(lease));
      return {};
    }
  }

  // Runs `body` on a new transaction and rolls it back, whatever the body did; a
  // failure to begin is logged and returned, as InTransaction's outcome would carry it.
  static Result<void> RolledBack(const DB& handle, const std::function<void(const Tx&)>& body) {
    if (handle.tx_) {
      return Error(ErrorCode::kFailed, "a rolled-back transaction cannot run inside another");
    }
    Tx tx(handle.bare());
    if (auto begun = Begin(handle, tx); !begun) {
      Operation failed(handle);
      failed.Fail(begun.error());
      return std::move(begun).error();
    }
    try {
      body(tx);
    } catch (...) {
      Operation(tx).RunText("ROLLBACK");
      throw;
    }
    // On a connection the server already ended the transaction of, this fails and
    // drops nothing more.
    Operation(tx).RunText("ROLLBACK");
    return {};
  }

  // Create step 2 and save step 2: belongs-to records saved first, their ids taken.
  static void SaveBelongsTo(const DB& tx, Operation& op, const RecordType& meta,
                            RecordBase* record) {
    if (!tx.saveAssociations_) return;
    for (const auto& each : meta.relations) {
      const RelationType& relation = *each;
      if (op.Failed()) return;
      if (relation.relation.kind != RelationKind::BelongsTo || relation.IsEmpty(*record)) continue;
      const RecordType& target = relation.Target();
      RecordBase* other = &relation.At(*record, 0);
      op.Absorb(tx.save(target, other));
      if (op.Failed()) return;
      if (const ColumnType* key = meta.FindColumn(relation.relation.key)) {
        key->Set(*record, sql::UnsignedCell(target.Id(*other)));
      }
    }
  }

  // Create step 5 and save step 5: has-many elements take the owner's id and are
  // saved; many-to-many elements are saved and their join rows added.
  static void SaveCollections(const DB& tx, Operation& op, const RecordType& meta,
                              RecordBase* record) {
    if (!tx.saveAssociations_) return;
    std::uint64_t ownerId = meta.Id(*record);
    for (const auto& each : meta.relations) {
      const RelationType& relation = *each;
      if (relation.relation.kind == RelationKind::BelongsTo || relation.IsEmpty(*record)) continue;
      const RecordType& target = relation.Target();
      for (std::size_t i = 0; i < relation.Size(*record); ++i) {
        if (op.Failed()) return;
        RecordBase* element = &relation.At(*record, i);
        if (relation.relation.kind == RelationKind::HasMany) {
          if (const ColumnType* key = target.FindColumn(relation.relation.key)) {
            key->Set(*element, sql::UnsignedCell(ownerId));
          }
        }
        op.Absorb(tx.save(target, element));
        if (op.Failed()) return;
        if (relation.relation.kind == RelationKind::ManyToMany) {
          AddJoinRow(op, relation.relation, ownerId, target.Id(*element));
        }
      }
    }
  }

  // One statement, relying on the join table's key of both columns: a pair already
  // present stays as it is. Unlike a guarded INSERT ... SELECT ... WHERE NOT EXISTS,
  // it takes no range locks, so concurrent links of the same records neither
  // deadlock nor fail on the key.
  static bool AddJoinRow(Operation& op, const Relation& r, std::uint64_t ownerId,
                         std::uint64_t otherId) {
    std::string owner = sql::Quote(r.ownerColumn), other = sql::Quote(r.otherColumn);
    std::string text =
        fmt::format("INSERT INTO {0} ({1}, {2}) VALUES (?, ?) ON DUPLICATE KEY UPDATE {1} = {1}",
                    sql::Quote(r.joinTable), owner, other);
    return op.Run(text, {Value(ownerId), Value(otherId)});
  }

  static void Insert(Operation& op, const RecordType& meta, RecordBase* record) {
    std::uint64_t id = meta.Id(*record);
    std::vector<Value> params;
    params.reserve(meta.columns.size());
    for (const auto& column : meta.columns) {
      if (column->name == "id" && id == 0) continue;
      params.push_back(column->Get(*record));
    }
    RunResult result;
    const std::string& text = id == 0 ? meta.insertText : meta.insertWithIdText;
    if (op.Run(text, params, {}, {}, &result) && id == 0) meta.SetId(*record, result.insertId);
  }

  static DB Create(const DB& handle, const RecordType& meta, RecordBase* record) {
    return InTransaction(handle, [&](const Tx& tx, Operation& op) {
      if (!CallHook(meta, Hook::kBeforeSave, record, tx, op)) return;
      if (!CallHook(meta, Hook::kBeforeCreate, record, tx, op)) return;
      SaveBelongsTo(tx, op, meta, record);
      if (op.Failed()) return;
      Time now = sql::Now();
      if (const ColumnType* c = meta.FindColumn("created_at")) c->Set(*record, sql::TimeCell(now));
      if (const ColumnType* c = meta.FindColumn("updated_at")) c->Set(*record, sql::TimeCell(now));
      Insert(op, meta, record);
      if (op.Failed()) return;
      SaveCollections(tx, op, meta, record);
      if (op.Failed()) return;
      if (!CallHook(meta, Hook::kAfterCreate, record, tx, op)) return;
      if (!CallHook(meta, Hook::kAfterSave, record, tx, op)) return;
    });
  }

  static DB Save(const DB& handle, const RecordType& meta, RecordBase* record) {
    std::uint64_t id = meta.Id(*record);
    if (id == 0) return Create(handle, meta, record);
    return InTransaction(handle, [&](const Tx& tx, Operation& op) {
      if (!CallHook(meta, Hook::kBeforeSave, record, tx, op)) return;
      if (!CallHook(meta, Hook::kBeforeUpdate, record, tx, op)) return;
      SaveBelongsTo(tx, op, meta, record);
      if (op.Failed()) return;
      if (const ColumnType* c = meta.FindColumn("updated_at")) {
        c->Set(*record, sql::TimeCell(sql::Now()));
      }
      std::vector<Value> params;
      params.reserve(meta.columns.size());
      for (const auto& column : meta.columns) {
        if (column->name != "id") params.push_back(column->Get(*record));
      }
      std::string text =
          meta.updateText + " WHERE " + sql::Conditions(meta, id, handle.where_, params);
      RunResult result;
      if (!op.Run(text, params, {}, {}, &result)) return;
      SaveCollections(tx, op, meta, record);
      if (op.Failed()) return;
      if (!CallHook(meta, Hook::kAfterUpdate, record, tx, op)) return;
      if (!CallHook(meta, Hook::kAfterSave, record, tx, op)) return;
      if (result.affectedRows != 0) return;
      // Nothing changed: either no live row has this id, or the row already holds
      // every value. Read it back, or create it with its id; inside the same
      // transaction, so that a failing create leaves nothing of the save behind.
      DB found = tx.findOne(meta, record, std::nullopt, false, true);
      op.Absorb(NotFound(found) ? Create(tx, meta, record) : found);
    });
  }

  static DB Remove(const DB& handle, const RecordType& meta,
                   const std::vector<RecordBase*>& records) {
    return InTransaction(handle, [&](const Tx& tx, Operation& op) {
      std::vector<std::uint64_t> ids;
      for (RecordBase* record : records) {
        if (std::uint64_t id = meta.Id(*record)) ids.push_back(id);
      }
      // A list concerns the rows of its stored records: with none, nothing happens.
      if (ids.empty() && records.size() != 1) return;
      if (ids.empty() && handle.where_.empty()) {
        // A new record without a condition would mark every row deleted.
        op.Fail(Error{"delete needs a record with an id or a condition"});
        return;
      }
      for (RecordBase* record : records) {
        if (!CallHook(meta, Hook::kBeforeDelete, record, tx, op)) return;
      }
      Time now = sql::Now();
      auto mark = [&](std::uint64_t id, const std::vector<std::uint64_t>* among) {
        std::vector<Value> params{Value(now)};
        std::string text = "UPDATE " + sql::Quote(meta.table) + " SET " + sql::Quote("deleted_at") +
                           " = ? WHERE " + sql::Conditions(meta, id, handle.where_, params);
        if (among)
          text += " AND " + sql::Column(meta.table, "id") + " IN " + sql::InList(*among, params);
        return op.Run(text, params);
      };
      if (ids.size() <= 1) {
        if (!mark(ids.empty() ? 0 : ids.front(), nullptr)) return;
      } else {
        for (const auto& part : sql::InListParts(ids)) {
          if (!mark(0, &part)) return;
        }
      }
      for (RecordBase* record : records) {
        if (meta.Id(*record) != 0) {
          if (const ColumnType* c = meta.FindColumn("deleted_at"))
            c->Set(*record, sql::TimeCell(now));
        }
      }
      for (RecordBase* record : records) {
        if (!CallHook(meta, Hook::kAfterDelete, record, tx, op)) return;
      }
    });
  }

  static DB Restore(const DB& handle, const RecordType& meta, RecordBase* record) {
    return InTransaction(handle, [&](const Tx&, Operation& op) {
      const std::uint64_t id = meta.Id(*record);
      if (id == 0) return op.Fail(RecordNotFound());
      Time now = sql::Now();
      std::vector<Value> params{Value(now)};
      std::string text = "UPDATE " + sql::Quote(meta.table) + " SET " + sql::Quote("deleted_at") +
                         " = NULL, " + sql::Quote("updated_at") + " = ? WHERE " +
                         sql::Conditions(meta, id, handle.where_, params, true);
      RunResult result;
      if (!op.Run(text, params, {}, {}, &result)) return;
      if (result.affectedRows == 0) return op.Fail(RecordNotFound());
      if (const ColumnType* c = meta.FindColumn("deleted_at")) c->Set(*record, Cell{});
      if (const ColumnType* c = meta.FindColumn("updated_at")) c->Set(*record, sql::TimeCell(now));
    });
  }

  static DB Hold(const Tx& tx, const RecordType& meta, const std::vector<std::uint64_t>* ids) {
    Operation op(tx);
    if (ids && ids->empty()) return tx.withErrors({});
    std::vector<Value> params;
    const std::uint64_t id = ids && ids->size() == 1 ? ids->front() : 0;
    std::string text = "UPDATE " + sql::Quote(meta.table) + " SET " + sql::Quote("id") + " = " +
                       sql::Quote("id") + " WHERE " + sql::Conditions(meta, id, {}, params);
    if (ids && ids->size() > 1) {
      text += " AND " + sql::Column(meta.table, "id") + " IN " + sql::InList(*ids, params);
    }
    op.Run(text, params);
    return tx.withErrors(std::move(op.Errors()));
  }

  static DB UpdateColumn(const DB& handle, std::string_view field, const Value& value) {
    const auto& owner = handle.owner_;
    auto failed = [&](std::string message) {
      Operation op(handle);
      op.Fail(Error{std::move(message)});
      return handle.withErrors(std::move(op.Errors()));
    };
    if (owner.record == nullptr) return failed("update column needs its record (For)");
    const RecordType& meta = *owner.meta;
    const ColumnType* target = meta.FindColumn(reflect::SnakeCase(field));
    if (target == nullptr || target->name == "id") {
      return failed(fmt::format("{} doesn't have column {}", meta.typeName, field));
    }
    std::uint64_t id = meta.Id(*owner.record);
    if (id == 0) return failed("primary key can't be nil");
    auto cell = sql::CellOf(value, target->kind);
    if (!cell) return failed(std::move(cell.error().message));
    target->Set(*owner.record, *cell);
    // The value as the field holds it (converted to the field's type); what the
    // hooks change afterwards stays in memory.
    Value written = target->Get(*owner.record);
    return InTransaction(handle, [&](const Tx& tx, Operation& op) {
      RecordBase* record = owner.record;
      if (!CallHook(meta, Hook::kBeforeSave, record, tx, op)) return;
      if (!CallHook(meta, Hook::kBeforeUpdate, record, tx, op)) return;
      Time now = sql::Now();
      if (const ColumnType* c = meta.FindColumn("updated_at")) c->Set(*record, sql::TimeCell(now));
      std::vector<Value> params{written, Value(now)};
      std::string text = "UPDATE " + sql::Quote(meta.table) + " SET " + sql::Quote(target->name) +
                         " = ?, " + sql::Quote("updated_at") + " = ? WHERE " +
                         sql::Conditions(meta, id, handle.where_, params);
      if (!op.Run(text, params)) return;
      if (!CallHook(meta, Hook::kAfterUpdate, record, tx, op)) return;
      if (!CallHook(meta, Hook::kAfterSave, record, tx, op)) return;
    });
  }

  // The relation named for the owner of a For handle, or the error that says why not.
  static const RelationType* OwnerRelation(const DB& handle, std::string_view name,
                                           const RecordType& target, Operation& op) {
    const auto& owner = handle.owner_;
    if (owner.record == nullptr) {
      op.Fail(Error{"link and unlink need the owning record (For)"});
      return nullptr;
    }
    const RecordType& meta = *owner.meta;
    if (meta.Id(*owner.record) == 0) {
      op.Fail(Error{"primary key can't be nil"});
      return nullptr;
    }
    const RelationType* relation = meta.FindRelation(name);
    if (relation == nullptr) {
      bool member = std::find(meta.memberNames.begin(), meta.memberNames.end(), name) !=
                    meta.memberNames.end();
      op.Fail(Error{member ? fmt::format("invalid association {} for {}", name, meta.typeName)
                           : fmt::format("{} doesn't have column {}", meta.typeName, name)});
      return nullptr;
    }
    if (relation->Target().table != target.table) {
      op.Fail(Error{fmt::format("invalid association {} for {}", name, meta.typeName)});
      return nullptr;
    }
    return relation;
  }

  static DB Link(const DB& handle, std::string_view name, const RecordType& target,
                 RecordBase* record) {
    Operation op(handle);
    const RelationType* relation = OwnerRelation(handle, name, target, op);
    if (relation == nullptr) return handle.withErrors(std::move(op.Errors()));
    RecordBase* owner = handle.owner_.record;
    const RecordType& ownerMeta = *handle.owner_.meta;
    DB plain = handle.bare();
    switch (relation->relation.kind) {
      case RelationKind::ManyToMany:
        if (target.Id(*record) == 0) {
          op.Absorb(plain.create(target, record));
          if (op.Failed()) break;
        }
        target.Copy(relation->Append(*owner), *record);
        AddJoinRow(op, relation->relation, ownerMeta.Id(*owner), target.Id(*record));
        break;
      case RelationKind::HasMany: {
        target.Copy(relation->Append(*owner), *record);
        const ColumnType* key = target.FindColumn(relation->relation.key);
        for (std::size_t i = 0; i < relation->Size(*owner) && !op.Failed(); ++i) {
          RecordBase* element = &relation->At(*owner, i);
          if (key != nullptr) key->Set(*element, sql::UnsignedCell(ownerMeta.Id(*owner)));
          op.Absorb(plain.save(target, element));
        }
        // The caller's record takes what its stored copy got (key and id).
        if (!op.Failed()) target.Copy(*record, relation->At(*owner, relation->Size(*owner) - 1));
        break;
      }
      case RelationKind::BelongsTo:
        op.Fail(Error{fmt::format("invalid association {} for {}", name, ownerMeta.typeName)});
        break;
    }
    return handle.withErrors(std::move(op.Errors()));
  }

  static DB Unlink(const DB& handle, std::string_view name, const RecordType& target,
                   RecordBase* record) {
    Operation op(handle);
    const RelationType* relation = OwnerRelation(handle, name, target, op);
    if (relation == nullptr) return handle.withErrors(std::move(op.Errors()));
    const Relation& r = relation->relation;
    RecordBase* owner = handle.owner_.record;
    if (r.kind != RelationKind::ManyToMany) {
      op.Fail(
          Error{fmt::format("invalid association {} for {}", name, handle.owner_.meta->typeName)});
      return handle.withErrors(std::move(op.Errors()));
    }
    std::string text = "DELETE FROM " + sql::Quote(r.joinTable) + " WHERE " +
                       sql::Quote(r.ownerColumn) + " = ? AND " + sql::Quote(r.otherColumn) + " = ?";
    if (op.Run(text, {Value(handle.owner_.meta->Id(*owner)), Value(target.Id(*record))})) {
      relation->Remove(*owner, target.Id(*record));
    }
    return handle.withErrors(std::move(op.Errors()));
  }
};

DB DB::transaction(const std::function<Result<void>(const Tx&)>& body, bool retry) const {
  return Internals::InTransaction(
      *this,
      [&](const Tx& tx, Operation& op) {
        // The error is the statement's that failed in the body, logged already.
        if (auto done = body(tx); !done) op.Errors().push_back(std::move(done.error()));
      },
      retry);
}

DB Tx::hold(const RecordType& meta, const std::vector<std::uint64_t>* ids) const {
  return Internals::Hold(*this, meta, ids);
}

Result<void> DB::rolledBack(const std::function<void(const Tx&)>& body) const {
  return Internals::RolledBack(*this, body);
}

DB DB::create(const RecordType& meta, RecordBase* record) const {
  return Internals::Create(*this, meta, record);
}
DB DB::save(const RecordType& meta, RecordBase* record) const {
  return Internals::Save(*this, meta, record);
}
DB DB::remove(const RecordType& meta, const std::vector<RecordBase*>& records) const {
  return Internals::Remove(*this, meta, records);
}
DB DB::restore(const RecordType& meta, RecordBase* record) const {
  return Internals::Restore(*this, meta, record);
}
DB DB::updateColumn(std::string_view field, Value value) const {
  return Internals::UpdateColumn(*this, field, value);
}
DB DB::link(std::string_view relation, const RecordType& meta, RecordBase* record) const {
  return Internals::Link(*this, relation, meta, record);
}
DB DB::unlink(std::string_view relation, const RecordType& meta, RecordBase* record) const {
  return Internals::Unlink(*this, relation, meta, record);
}

}  // namespace zeltra::store
