// The store handle. A DB is a small value: the pool (or one open transaction), the
// query being built and the outcome of the last operation. Building steps return a
// new handle and leave this one as it is; operations return a handle carrying their
// outcome, which callers read with Err() and NotFound().
//
//   auto found = currDB.Preload(&Teacher::Classes).First(teacher, id);
//   if (NotFound(found)) ...;
//   if (auto error = found.Err()) throw ...;
//
// Every value from outside travels as a bound parameter; SQL text is built only
// from the program's constants and reflected names.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/reflect/traits.hpp"
#include "platform/store/record_type.hpp"
#include "platform/store/value.hpp"

namespace zeltra::store {

class OpenTransaction;
class Pool;
class Tx;
template <typename T>
class OwnerHandle;

// An id argument of find and first: a number, or a text that must be a decimal
// number with white space around it allowed.
class IdArg {
 public:
  template <typename N>
  requires std::is_integral_v<N> IdArg(N number)
      : id_(number < 0 ? std::nullopt : std::optional<std::uint64_t>(number)) {}
  IdArg(std::string_view text);
  IdArg(const char* text) : IdArg(std::string_view(text)) {}
  IdArg(const std::string& text) : IdArg(std::string_view(text)) {}

  // The id to select, or nothing when the argument selects no row.
  std::optional<std::uint64_t> Id() const { return id_; }

 private:
  std::optional<std::uint64_t> id_;
};

namespace detail {

// The "?" placeholders of an SQL text, those inside quotes left out.
consteval std::size_t countPlaceholders(std::string_view text) {
  std::size_t count = 0;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '?') {
      ++count;
    }
  }
  return count;
}

// Not constexpr: a fragment whose placeholders do not match its arguments calls it
// while being compiled, which stops the compilation here.
void placeholdersDoNotMatchTheArguments();

}  // namespace detail

// An SQL text of the program's own, with one "?" per argument that follows it. It
// is made only from a text known when compiling (a literal or a constexpr string
// view), so that no value from outside can become SQL; values go as the bound
// arguments. Spelt Sql<Args...>, deduced from the arguments, like fmt::format_string.
template <typename... Args>
class BasicSql {
 public:
  template <typename S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval BasicSql(const S& text) : text_(text) {
    if (detail::countPlaceholders(text_) != sizeof...(Args)) {
      detail::placeholdersDoNotMatchTheArguments();
    }
  }

  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

template <typename... Args>
using Sql = BasicSql<std::type_identity_t<Args>...>;

// A where condition: an SQL fragment of the program's own with "?" placeholders.
struct Condition {
  std::string fragment;
  std::vector<Value> args;
};

// A relation to load: a member of the record type `owner`.
struct RelationToLoad {
  const RecordType* owner;
  std::string_view field;
};

template <typename A>
Value ToValue(const A& arg) {
  using V = std::decay_t<A>;
  if constexpr (std::is_same_v<V, bool>)
    return Value(arg);
  else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>)
    return Value(static_cast<std::int64_t>(arg));
  else if constexpr (std::is_integral_v<V>)
    return Value(static_cast<std::uint64_t>(arg));
  else if constexpr (std::is_floating_point_v<V>)
    return Value(static_cast<double>(arg));
  else if constexpr (reflect::IsTimePoint<V>::value)
    return Value(std::chrono::time_point_cast<Time::duration>(arg));
  else if constexpr (std::is_same_v<V, Value>)
    return arg;
  else
    return Value(std::string(std::string_view(arg)));
}

// Time limits of every database connection, where the data-source text sets none
// (its "timeout", "readTimeout" and "writeTimeout"): without them a server that
// stops answering would hold start-up and every request forever.
// The pool's limits: at most maxOpenConnections open at once (0: no cap), so that
// many requests together stay under the server's max_connections; a request that
// finds them all busy waits up to acquireTimeout and then fails; of the idle ones,
// those beyond maxIdleConnections are closed after idleTimeout.
struct ConnectionOptions {
  std::chrono::seconds connectTimeout = std::chrono::seconds(10);
  std::chrono::seconds readTimeout = std::chrono::seconds(30);
  std::chrono::seconds writeTimeout = std::chrono::seconds(30);
  std::size_t maxOpenConnections = 32;
  std::size_t maxIdleConnections = 4;
  std::chrono::milliseconds acquireTimeout = std::chrono::seconds(5);
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
};

// Discarding a handle an operation returned drops its outcome unseen: a call whose
// outcome may be ignored says so with (void) and a comment why.
class [[nodiscard]] DB {
 public:
  // Opens a pool over the data-source text and checks that the server answers.
  static Result<DB> Open(const std::string& dataSource, const ConnectionOptions& options = {});

  DB() = default;

  // ---- building steps -------------------------------------------------------------
  template <typename... Args>
  DB Where(Sql<Args...> fragment, const Args&... args) const {
    return where(Condition{std::string(fragment.Text()), {ToValue(args)...}});
  }
  // Also loads the relation, a member of the records the following read returns:
  // Preload(&Teacher::Classes).Find(teachers).
  template <typename T, typename M>
  requires detail::RelationMember<M> DB Preload(M T::*relation)
  const { return preload(detail::TypeOf<T>(), detail::MemberName<T>(relation)); }
  // Names the record the following related, link, unlink or update column concerns.
  template <typename T>
  OwnerHandle<T> For(T& owner) const;
  DB SaveAssociations(bool on) const;
  // The reads that follow see the deleted records of their table instead of the
  // live ones (the trash); writes still concern live records only.
  DB Deleted() const;

  // ---- reads --------------------------------------------------------------------
  template <typename T>
  DB Find(std::vector<T>& target) const {
    detail::VectorList<T> list(target);
    return findList(detail::TypeOf<T>(), list, std::nullopt, false);
  }
  template <typename T>
  DB Find(std::vector<T>& target, IdArg id) const {
    detail::VectorList<T> list(target);
    return findList(detail::TypeOf<T>(), list, id, true);
  }
  template <typename T>
  requires detail::Described<T> DB Find(T& target)
  const { return findOne(detail::TypeOf<T>(), &target, std::nullopt, false, false); }
  template <typename T>
  requires detail::Described<T> DB Find(T& target, IdArg id)
  const { return findOne(detail::TypeOf<T>(), &target, id, true, false); }
  // The number of matching rows of T's table, counted by the database.
  template <Record T>
  DB Count(std::int64_t& count) const {
    return countRows(detail::TypeOf<T>(), count);
  }
  template <typename T>
  DB First(T& target) const {
    return findOne(detail::TypeOf<T>(), &target, std::nullopt, false, true);
  }
  template <typename T>
  DB First(T& target, IdArg id) const {
    return findOne(detail::TypeOf<T>(), &target, id, true, true);
  }

  // ---- writes -------------------------------------------------------------------
  template <typename T>
  DB Create(T& record) const {
    return create(detail::TypeOf<T>(), &record);
  }
  template <typename T>
  DB Save(T& record) const {
    return save(detail::TypeOf<T>(), &record);
  }
  template <typename T>
  requires detail::Described<T> DB Delete(T& record)
  const { return remove(detail::TypeOf<T>(), {&record}); }
  template <typename T>
  DB Delete(std::vector<T>& records) const {
    std::vector<RecordBase*> pointers;
    for (auto& record : records) pointers.push_back(&record);
    return remove(detail::TypeOf<T>(), pointers);
  }
  // Takes a deleted record back among the live ones: its DeletedAt is cleared and its
  // UpdatedAt set. "record not found" when no deleted row has its id. No hook runs:
  // what a restore must bring up to date is the caller's.
  template <typename T>
  requires detail::Described<T> DB Restore(T& record)
  const { return restore(detail::TypeOf<T>(), &record); }

  // ---- schema -------------------------------------------------------------------
  // Runs the statement with its arguments bound, without conditions or a
  // transaction; without arguments the text goes as it is.
  template <typename... Args>
  DB Exec(Sql<Args...> statement, const Args&... args) const {
    return exec(statement.Text(), {ToValue(args)...});
  }
  template <typename... T>
  DB DropTables() const {
    return dropTables({&detail::TypeOf<T>()...});
  }
  template <typename... T>
  DB Migrate() const {
    return migrate({&detail::TypeOf<T>()...});
  }

  // ---- transactions ---------------------------------------------------------------
  // Runs `body` with a handle bound to one transaction (a Tx), which every store operation
  // through that handle joins (hooks included): committed when `body` returns,
  // rolled back when it throws, and the exception goes on. A body may return a
  // Result<void>: an error rolls back too and is the outcome. Operations inside that
  // fail without the body returning or throwing their failure leave their outcome
  // on their own handles and do not stop the commit. On a handle already inside a
  // transaction, `body` joins that one. The outcome is that of beginning and
  // committing, or the body's error.
  //
  //   auto done = currDB.Transaction([&](const Tx& tx) -> Result<void> {
  //     if (auto error = tx.Create(activity).Err()) return *error;
  //     return Outcome(tx.For(teacher).Link(&Teacher::Classes, c));
  //   });
  template <typename F>
  requires std::is_invocable_v<F&, const Tx&> DB Transaction(F&& body)
  const {
    return transaction([&body](const Tx& tx) { return bodyOutcome(body, tx); });
  }
  // Transaction for a body that may run again: when the server rolls the
  // transaction back (a deadlock, a commit refused by a cluster's certification, the
  // connection lost before the commit), `body` runs again from the start in a new
  // one, as the store's own operations do. Only for a body that hands nothing out
  // before it returns and may be done twice.
  template <typename F>
  requires std::is_invocable_v<F&, const Tx&> DB RetriedTransaction(F&& body)
  const {
    return transaction([&body](const Tx& tx) { return bodyOutcome(body, tx); }, true);
  }
  // Runs `body` with a handle bound to a transaction that always rolls back and
  // cannot commit, and returns what `body` returned (a Result): its reads see its
  // own writes, and nothing it wrote is there afterwards. A statement that fails
  // inside leaves its outcome on its own handle, as in Transaction. Failing to begin
  // is the result instead; an exception goes on after the rollback. On a handle
  // already inside a transaction it fails without running `body`, since rolling back
  // would undo the writes of that transaction too.
  //
  //   auto preview = currDB.RolledBackTransaction([&](const Tx& tx) -> Result<int> {
  //     ...writes and reads through tx...
  //   });
  template <typename F, typename R = std::invoke_result_t<F&, const Tx&>>
  requires std::is_constructible_v<R, Error> R RolledBackTransaction(F&& body)
  const {
    std::optional<R> outcome;
    auto undone = rolledBack([&](const Tx& tx) { outcome.emplace(body(tx)); });
    if (!undone) return std::move(undone).error();
    return std::move(*outcome);
  }

  // ---- outcome ------------------------------------------------------------------
  // The outcome: nothing, one error, or several joined by "; ".
  std::optional<Error> Err() const;
  const std::vector<Error>& Errors() const;

  // Statements sent through this handle's pool so far, and the connections it has
  // open now (for measurements).
  std::uint64_t StatementsSent() const;
  std::size_t OpenConnections() const;
  bool InTransaction() const { return tx_ != nullptr; }

 private:
  friend class Operation;
  friend struct Internals;
  template <typename T>
  friend class OwnerHandle;
  struct Owner {
    RecordBase* record = nullptr;
    const RecordType* meta = nullptr;
  };

  DB where(Condition condition) const;
  DB preload(const RecordType& owner, std::string_view relation) const;
  DB forRecord(RecordBase* owner, const RecordType& meta) const;
  DB findList(const RecordType& meta, RecordList& target, std::optional<IdArg> id, bool byId) const;
  DB findOne(const RecordType& meta, RecordBase* target, std::optional<IdArg> id, bool byId,
             bool first) const;
  DB related(const RecordType& meta, RecordList& target, std::string_view relation) const;
  DB countRows(const RecordType& meta, std::int64_t& count) const;
  DB create(const RecordType& meta, RecordBase* record) const;
  DB save(const RecordType& meta, RecordBase* record) const;
  DB remove(const RecordType& meta, const std::vector<RecordBase*>& records) const;
  DB restore(const RecordType& meta, RecordBase* record) const;
  DB updateColumn(std::string_view field, Value value) const;
  DB link(std::string_view relation, const RecordType& meta, RecordBase* record) const;
  DB unlink(std::string_view relation, const RecordType& meta, RecordBase* record) const;
  DB exec(std::string_view statement, std::vector<Value> params) const;
  DB transaction(const std::function<Result<void>(const Tx&)>& body, bool retry = false) const;
  // What a transaction's body gave: its Result, or success for a body of type void.
  template <typename F>
  static Result<void> bodyOutcome(F& body, const Tx& tx) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const Tx&>>) {
      body(tx);
      return {};
    } else {
      return body(tx);
    }
  }
  Result<void> rolledBack(const std::function<void(const Tx&)>& body) const;
  DB dropTables(const std::vector<const RecordType*>& metas) const;
  DB migrate(const std::vector<const RecordType*>& metas) const;

  // A handle for hooks and nested operations: same pool and transaction, nothing else.
  DB bare() const;
  DB withErrors(std::vector<Error> errors) const;

  std::shared_ptr<Pool> pool_;
  std::shared_ptr<OpenTransaction> tx_;
  std::vector<Condition> where_;
  std::vector<RelationToLoad> preload_;
  Owner owner_;
  bool saveAssociations_ = true;
  bool deleted_ = false;
  std::shared_ptr<const std::vector<Error>> errors_;
};

// A handle on one owner record, made by For: the operations that concern that
// record, each taking the owner's own members, so that a relation or column of
// another record type, or a value of the wrong type, does not compile.
//
//   currDB.For(teacher).Link(&Teacher::Classes, someClass);
//   tx.For(teacher).UpdateColumn(&Teacher::CurrHours, sum);
template <typename T>
class [[nodiscard]] OwnerHandle {
 public:
  OwnerHandle(DB handle) : handle_(std::move(handle)) {}

  // The owner's rows of the relation, fetched as Preload would for this one owner,
  // with the handle's conditions.
  template <typename M, typename R>
  requires std::is_same_v<detail::RelatedRecord<M>, R> DB Related(std::vector<R>& target,
                                                                  M T::*relation)
  const {
    detail::VectorList<R> list(target);
    return handle_.related(detail::TypeOf<R>(), list, detail::MemberName<T>(relation));
  }
  // The target rows whose column "<owner type>_id" holds the owner's id.
  template <typename R>
  DB Related(std::vector<R>& target) const {
    detail::VectorList<R> list(target);
    return handle_.related(detail::TypeOf<R>(), list, {});
  }

  // Sets the column, in memory and in the row, with updated_at. The value converts
  // to the member's type without narrowing.
  template <typename C, typename M, typename V>
  requires std::is_base_of_v<C, T> && detail::isColumnType<M> && detail::ConvertsTo<V, M> DB
  UpdateColumn(M C::*column, const V& value)
  const {
    return handle_.updateColumn(detail::MemberName<T>(column),
                                detail::ColumnValue(static_cast<M>(value)));
  }

  // Adds `record` to the owner's relation, or removes it.
  template <typename M, typename R>
  requires std::is_same_v<detail::RelatedRecord<M>, R> DB Link(M T::*relation, R& record)
  const { return handle_.link(detail::MemberName<T>(relation), detail::TypeOf<R>(), &record); }
  template <typename M, typename R>
  requires std::is_same_v<detail::RelatedRecord<M>, R> DB Unlink(M T::*relation, R& record)
  const { return handle_.unlink(detail::MemberName<T>(relation), detail::TypeOf<R>(), &record); }

 private:
  DB handle_;
};

// The handle of an open transaction: what Transaction hands its body and the store
// hands the hooks. Only the store makes one, so a function whose statements must
// share one transaction (a row lock held until the end, steps that stand or fall
// together) takes a `const Tx&`, and a call with the shared handle does not compile.
// Its building steps return plain handles, still inside the transaction.
class Tx : public DB {
 public:
  // Holds the live rows of T with these ids until the transaction ends, so that
  // whoever needs them next waits for its end: an update that changes nothing but
  // takes the rows' locks, under the condition of the store's own writes, so that
  // the server takes the locks in the same order for both.
  template <Record T>
  DB Hold(const std::vector<std::uint64_t>& ids) const {
    return hold(detail::TypeOf<T>(), &ids);
  }
  // The same for every live row of T.
  template <Record T>
  DB HoldAll() const {
    return hold(detail::TypeOf<T>(), nullptr);
  }

 private:
  friend struct Internals;
  explicit Tx(DB handle) : DB(std::move(handle)) {}
  DB hold(const RecordType& meta, const std::vector<std::uint64_t>* ids) const;
};

template <typename T>
OwnerHandle<T> DB::For(T& owner) const {
  static_assert(std::is_base_of_v<RecordBase, T>, "a stored record derives from RecordBase");
  return OwnerHandle<T>(forRecord(&owner, detail::TypeOf<T>()));
}

// True exactly when the handle's outcome is the store's "record not found".
bool NotFound(const DB& handle);

// The handle's outcome as a Result: its error (several joined by "; "), or success.
Result<void> Outcome(const DB& handle);

}  // namespace zeltra::store
