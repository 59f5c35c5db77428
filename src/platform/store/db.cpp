/*
 * Implements the value handle through which queries are built and outcomes read, plus the
 * per-record-type SQL texts and id parsing. Open creates a pool that every handle derived from it
 * shares through a shared_ptr. Each building step copies the handle, changes the copy and returns
 * it, so a base handle can start several queries without their conditions mixing. Outcomes travel
 * the same way: withErrors attaches a list to a copy, and Err, Outcome and NotFound read it back.
 */
#include "platform/store/db.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include "detail/operation.hpp"
#include "platform/log/log.hpp"

namespace zeltra::store {

// ---- RecordType -------------------------------------------------------------------

const RelationType* RecordType::FindRelation(std::string_view field) const {
  for (const auto& relation : relations) {
    if (relation->relation.field == field) return relation.get();
  }
  return nullptr;
}

const ColumnType* RecordType::FindColumn(std::string_view name) const {
  for (const auto& column : columns) {
    if (column->name == name) return column.get();
  }
  return nullptr;
}

// Builds all statement texts in one pass, so placeholders follow the order of columns and values
// must be bound in that order. Run it once per type: selectList and cellKinds are appended to, not
// reset.
void RecordType::PrepareTexts() {
  std::string columnsWithoutId, valuesWithoutId, allColumns, allValues, assignments;
  for (const auto& column : columns) {
    std::string quoted = sql::Quote(column->name);
    if (!selectList.empty()) selectList += ", ";
    selectList += sql::Column(table, column->name);
    cellKinds.push_back(column->kind);
    if (!allColumns.empty()) {
      allColumns += ", ";
      allValues += ", ";
    }
    allColumns += quoted;
    allValues += "?";
    if (column->name == "id") continue;
    // Separators are tested separately from the full lists, since id may come first. Columns id,
    // name, age give the assignments name = ?, age = ? with no leading comma.
    if (!columnsWithoutId.empty()) {
      columnsWithoutId += ", ";
      valuesWithoutId += ", ";
      assignments += ", ";
    }
    columnsWithoutId += quoted;
    valuesWithoutId += "?";
    assignments += quoted + " = ?";
  }
  std::string into = "INSERT INTO " + sql::Quote(table) + " (";
  insertText = into + columnsWithoutId + ") VALUES (" + valuesWithoutId + ")";
  insertWithIdText = into + allColumns + ") VALUES (" + allValues + ")";
  // Ends after the assignments; whoever sends it must append the WHERE clause.
  updateText = "UPDATE " + sql::Quote(table) + " SET " + assignments;
}

bool RecordType::IsZero(const RecordBase& record) const {
  for (const auto& column : columns) {
    if (!column->IsZero(record)) return false;
  }
  for (const auto& relation : relations) {
    if (!relation->IsEmpty(record)) return false;
  }
  return true;
}

// ---- IdArg ------------------------------------------------------------------------

IdArg::IdArg(std::string_view text) {
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return;
  // Digits only, so "-1", "+5" and "0x10" leave id_ empty and select no row.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // " 42 " yields 42, while 18446744073709551616 overflows 64 bits and leaves id_ empty.
  if (ec == std::errc() && end == text.data() + text.size()) id_ = value;
}

// ---- DB: building steps and outcome -----------------------------------------------

Result<DB> DB::Open(const std::string& dataSource, const ConnectionOptions& options) {
  auto parsed = ParseDataSource(dataSource);
  if (!parsed) return parsed.error();
  // Zero counts as unset, so a limit in the data-source text wins over the options. This must
  // happen before parsed is moved into the pool.
  auto orDefault = [](unsigned& seconds, std::chrono::seconds fallback) {
    if (seconds == 0) seconds = static_cast<unsigned>(fallback.count());
  };
  orDefault(parsed->connectTimeoutSeconds, options.connectTimeout);
  orDefault(parsed->readTimeoutSeconds, options.readTimeout);
  orDefault(parsed->writeTimeoutSeconds, options.writeTimeout);
  auto pool = std::make_shared<Pool>(std::move(*parsed),
                                     PoolLimits{.maxOpen = options.maxOpenConnections,
                                                .maxIdle = options.maxIdleConnections,
                                                .acquireTimeout = options.acquireTimeout,
                                                .idleTimeout = options.idleTimeout});
  {
    // Opening a connection is the first request and answer; it goes to the pool.
    auto acquired = pool->Acquire(true);
    if (!acquired) return acquired.error();
  }
  DB db;
  db.pool_ = std::move(pool);
  return db;
}

DB DB::where(Condition condition) const {
  DB next = *this;
  next.where_.push_back(std::move(condition));
  return next;
}

DB DB::preload(const RecordType& owner, std::string_view relation) const {
  DB next = *this;
  // Keeps a pointer and a view, not copies: the record type and the name must outlive the handle.
  next.preload_.push_back(RelationToLoad{&owner, relation});
  return next;
}

DB DB::forRecord(RecordBase* owner, const RecordType& meta) const {
  DB next = *this;
  next.owner_ = Owner{owner, &meta};
  return next;
}

DB DB::SaveAssociations(bool on) const {
  DB next = *this;
  next.saveAssociations_ = on;
  return next;
}

DB DB::Deleted() const {
  DB next = *this;
  next.deleted_ = true;
  return next;
}

// Drops conditions, preloads, owner, the deleted flag and errors, which would otherwise leak into
// a nested operation's query.
DB DB::bare() const {
  DB next;
  next.pool_ = pool_;
  next.tx_ = tx_;
  next.saveAssociations_ = saveAssociations_;
  return next;
}

DB DB::withErrors(std::vector<Error> errors) const {
  DB next = *this;
  // Success is stored as null, which Errors() turns into its shared empty list.
  next.errors_ =
      errors.empty() ? nullptr : std::make_shared<const std::vector<Error>>(std::move(errors));
  return next;
}

const std::vector<Error>& DB::Errors() const {
  static const std::vector<Error> kNone;
  return errors_ ? *errors_ : kNone;
}

std::optional<Error> DB::Err() const {
  const auto& errors = Errors();
  if (errors.empty()) return std::nullopt;
  if (errors.size() == 1) return errors.front();
  // The joined error keeps the first one's code; only messages are combined, as in "a; b".
  Error joined = errors.front();
  for (std::size_t i = 1; i < errors.size(); ++i) joined.message += "; " + errors[i].message;
  return joined;
}

std::uint64_t DB::StatementsSent() const {
  return pool_ ? pool_->StatementsSent() : 0;
}

std::size_t DB::OpenConnections() const {
  return pool_ ? pool_->OpenConnections() : 0;
}

Result<void> Outcome(const DB& handle) {
  if (auto error = handle.Err()) return std::move(*error);
  return {};
}

bool NotFound(const DB& handle) {
  const auto& errors = handle.Errors();
  // Requires a single error, so a missing record accompanied by another failure is not taken for
  // plain absence.
  return errors.size() == 1 && errors.front().Is(ErrorCode::kNotFound);
}

}  // namespace zeltra::store
