// Internals shared by the files of the store: the open transaction, one
// operation's statements and errors, and the small helpers that build SQL text.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/store/db.hpp"
#include "pool.hpp"

namespace zeltra::store {

// The server's "Deadlock found": it rolled the whole transaction back. On a Galera
// cluster it is also how a commit that lost the certification against another
// node's ends.
inline constexpr unsigned kDeadlock = 1213;

// One open transaction: the connection it runs on, held until commit or rollback.
class OpenTransaction {
 public:
  explicit OpenTransaction(Lease lease) : lease_(std::move(lease)) {}
  Connection& Conn() { return *lease_; }

  // The failure of one of its statements, whichever operation or hook sent it,
  // after which the server holds nothing of the transaction: a deadlock, or the
  // connection lost before the commit was sent (the server rolls back what a closed
  // connection left open). It must not commit then.
  const std::optional<Error>& RolledBack() const { return rolledBack_; }
  void Saw(const Result<void>& outcome) {
    if (outcome || rolledBack_) return;
    // A connection lost in the commit may have committed first.
    if (outcome.error().peerCode == kDeadlock || (lease_->Broken() && !committing_))
      rolledBack_ = outcome.error();
  }
  void Committing() { committing_ = true; }

 private:
  Lease lease_;
  std::optional<Error> rolledBack_;
  bool committing_ = false;
};

// The statements and errors of one store operation.
class Operation {
 public:
  explicit Operation(const DB& handle) : handle_(handle) {}

  bool Failed() const { return !errors_.empty(); }
  std::vector<Error>& Errors() { return errors_; }

  void Fail(Error error) {
    if (!error.Is(ErrorCode::kNotFound)) log::StoreError(error.message);
    errors_.push_back(std::move(error));
  }
  bool Check(Result<void> outcome) {
    if (!outcome) Fail(std::move(outcome.error()));
    return outcome.has_value();
  }
  void Absorb(const DB& result) {
    for (const auto& error : result.Errors()) errors_.push_back(error);
  }

  // Runs one prepared statement on the transaction's connection, or on a pooled one.
  // When a pooled connection turns out dropped before the statement reached the
  // server, the statement goes again on a new connection; once it may have run, its
  // failure is the outcome, so that nothing runs twice.
  bool Run(const std::string& sql, const std::vector<Value>& params,
           const std::vector<CellKind>& kinds = {}, const RowSink& sink = {},
           RunResult* result = nullptr) {
    static const RowSink kNoRows = [](const std::vector<Cell>&) {};
    return runOn([&](Connection& connection) {
      return connection.Run(sql, params, kinds, sink ? sink : kNoRows, result);
    });
  }

  bool RunText(const std::string& sql) {
    return runOn([&](Connection& connection) { return connection.RunText(sql); },
                 sql == "ROLLBACK");
  }

 private:
  template <typename F>
  bool runOn(F&& statement, bool rollback = false) {
    Pool& pool = *handle_.pool_;
    if (handle_.tx_) {
      // After a deadlock the connection is outside any transaction: a statement sent
      // now would commit on its own, a part of the transaction without the rest.
      // Only the rollback goes (on a lost connection it fails, harmlessly).
      if (const auto& undone = handle_.tx_->RolledBack(); undone && !rollback) {
        errors_.push_back(*undone);
        return false;
      }
      pool.CountStatement();
      auto outcome = statement(handle_.tx_->Conn());
      handle_.tx_->Saw(outcome);
      return Check(std::move(outcome));
    }
    bool fresh = false;
    for (;;) {
      auto acquired = pool.Acquire(fresh);
      if (!acquired) {
        Fail(std::move(acquired.error()));
        return false;
      }
      Lease& lease = *acquired;
      pool.CountStatement();
      auto outcome = statement(*lease);
      if (!outcome && lease->Broken() && lease.Reused() && lease->FailedUnsent()) {
        fresh = true;
        continue;
      }
      return Check(std::move(outcome));
    }
  }

  const DB& handle_;
  std::vector<Error> errors_;
};

namespace sql {

// `name`: identifiers come from the program's own constants and reflected names.
inline std::string Quote(std::string_view name) {
  return fmt::format("`{}`", name);
}
inline std::string Column(std::string_view table, std::string_view column) {
  return fmt::format("`{}`.`{}`", table, column);
}

// "?, ?, ?" for `count` placeholders.
std::string Placeholders(std::size_t count);

// An IN list over `ids`: the count of placeholders is rounded up to a power of two,
// repeating the last id, so that few distinct statements reach the cache.
// At most kMaxInList ids: the server takes at most 65535 placeholders in one
// statement, so longer lists go in parts of this many.
inline constexpr std::size_t kMaxInList = 32768;
std::string InList(const std::vector<std::uint64_t>& ids, std::vector<Value>& params);

// `ids` cut into consecutive parts of at most kMaxInList.
std::vector<std::vector<std::uint64_t>> InListParts(const std::vector<std::uint64_t>& ids);

// The conditions every read and write of a record table applies: not deleted (or,
// for the reads of a handle made by Deleted, deleted), the record's own id when it
// has one, then the handle's where conditions in order.
std::string Conditions(const RecordType& meta, std::uint64_t id,
                       const std::vector<Condition>& where, std::vector<Value>& params,
                       bool deleted = false);

Time Now();
// The value as a column of `kind` reads it. A real number goes to an integer
// column only when it is a whole number in that column's range; NaN, an infinity
// or a number out of range is an error.
Result<Cell> CellOf(const Value& value, CellKind kind);
inline Cell UnsignedCell(std::uint64_t value) {
  Cell cell;
  cell.null = false;
  cell.unsignedInteger = value;
  cell.integer = static_cast<std::int64_t>(value);
  cell.real = static_cast<double>(value);
  return cell;
}
inline Cell TimeCell(Time value) {
  Cell cell;
  cell.null = false;
  cell.time = value;
  return cell;
}
std::uint64_t UnsignedOf(const Value& value);

}  // namespace sql
}  // namespace zeltra::store
