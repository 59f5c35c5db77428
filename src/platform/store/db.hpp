// The store handle. A DB is a small value: the pool (or one open transaction), the
// query being built and the outcome of the last operation. Building steps return a
// new handle and leave this one as it is; operations return a handle carrying their
// outcome, which callers read with Err() and NotFound().
//
//   auto found = currDB.Preload("Classes").First(teacher, id);
//   if (NotFound(found)) ...;
//   if (auto error = found.Err()) throw ...;
//
// Every value from outside travels as a bound parameter; SQL text is built only
// from the program's constants and reflected names.
#pragma once

#include "platform/store/meta.hpp"
#include "platform/store/pool.hpp"
#include "platform/store/value.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zeltra::store {

class Transaction;

// An id argument of find and first: a number, or a text that must be a decimal
// number with white space around it allowed.
class IdArg {
 public:
  template <typename N>
    requires std::is_integral_v<N>
  IdArg(N number) : id_(number < 0 ? std::nullopt : std::optional<std::uint64_t>(number)) {}
  IdArg(std::string_view text);
  IdArg(const char* text) : IdArg(std::string_view(text)) {}
  IdArg(const std::string& text) : IdArg(std::string_view(text)) {}

  // The id to select, or nothing when the argument selects no row.
  std::optional<std::uint64_t> Id() const { return id_; }

 private:
  std::optional<std::uint64_t> id_;
};

// A where condition: an SQL fragment of the program's own with "?" placeholders.
struct Condition {
  std::string fragment;
  std::vector<Value> args;
};

namespace detail {
template <typename A>
struct IsSystemTime : std::false_type {};
template <typename D>
struct IsSystemTime<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};
}  // namespace detail

template <typename A>
Value ToValue(const A& arg) {
  using V = std::decay_t<A>;
  if constexpr (std::is_same_v<V, bool>) return Value(arg);
  else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>)
    return Value(static_cast<std::int64_t>(arg));
  else if constexpr (std::is_integral_v<V>) return Value(static_cast<std::uint64_t>(arg));
  else if constexpr (std::is_floating_point_v<V>) return Value(static_cast<double>(arg));
  else if constexpr (detail::IsSystemTime<V>::value)
    return Value(std::chrono::time_point_cast<Time::duration>(arg));
  else if constexpr (std::is_same_v<V, Value>) return arg;
  else return Value(std::string(std::string_view(arg)));
}

class DB {
 public:
  // Opens a pool over the data-source text and checks that the server answers.
  static std::variant<DB, Error> Open(const std::string& dataSource);

  DB() = default;

  // ---- building steps -------------------------------------------------------------
  template <typename... Args>
  DB Where(std::string_view fragment, const Args&... args) const {
    return where(Condition{std::string(fragment), {ToValue(args)...}});
  }
  DB Preload(std::string_view relation) const;
  template <typename T>
  DB For(T& owner) const {
    return forRecord(&owner, detail::MetaOf<T>());
  }
  DB SaveAssociations(bool on) const;

  // ---- reads --------------------------------------------------------------------
  template <typename T>
  DB Find(std::vector<T>& target) const {
    return findList(detail::MetaOf<T>(), detail::listOf(target), std::nullopt, false);
  }
  template <typename T>
  DB Find(std::vector<T>& target, IdArg id) const {
    return findList(detail::MetaOf<T>(), detail::listOf(target), id, true);
  }
  template <typename T>
    requires detail::Described<T>
  DB Find(T& target) const {
    return findOne(detail::MetaOf<T>(), &target, std::nullopt, false, false);
  }
  template <typename T>
    requires detail::Described<T>
  DB Find(T& target, IdArg id) const {
    return findOne(detail::MetaOf<T>(), &target, id, true, false);
  }
  template <typename T>
  DB First(T& target) const {
    return findOne(detail::MetaOf<T>(), &target, std::nullopt, false, true);
  }
  template <typename T>
  DB First(T& target, IdArg id) const {
    return findOne(detail::MetaOf<T>(), &target, id, true, true);
  }
  // On a For handle: the owner's rows of `relation`, or, without a relation, the
  // target rows whose column "<owner type>_id" holds the owner's id.
  template <typename T>
  DB Related(std::vector<T>& target, std::string_view relation) const {
    return related(detail::MetaOf<T>(), detail::listOf(target), relation);
  }
  template <typename T>
  DB Related(std::vector<T>& target) const {
    return related(detail::MetaOf<T>(), detail::listOf(target), {});
  }

  // ---- writes -------------------------------------------------------------------
  template <typename T>
  DB Create(T& record) const {
    return create(detail::MetaOf<T>(), &record);
  }
  template <typename T>
  DB Save(T& record) const {
    return save(detail::MetaOf<T>(), &record);
  }
  template <typename T>
    requires detail::Described<T>
  DB Delete(T& record) const {
    return remove(detail::MetaOf<T>(), {&record});
  }
  template <typename T>
  DB Delete(std::vector<T>& records) const {
    std::vector<void*> pointers;
    for (auto& record : records) pointers.push_back(&record);
    return remove(detail::MetaOf<T>(), pointers);
  }
  // On a For handle: sets the column, in memory and in the row, with updated_at.
  template <typename V>
  DB UpdateColumn(std::string_view column, const V& value) const {
    return updateColumn(column, ToValue(value));
  }
  // On a For handle: adds `record` to the owner's relation, or removes it.
  template <typename R>
  DB Link(std::string_view relation, R& record) const {
    return link(relation, detail::MetaOf<R>(), &record);
  }
  template <typename R>
  DB Unlink(std::string_view relation, R& record) const {
    return unlink(relation, detail::MetaOf<R>(), &record);
  }

  // ---- schema -------------------------------------------------------------------
  // Runs the text unchanged: no parameters, no conditions, no transaction.
  DB Exec(const std::string& sql) const;
  template <typename... T>
  DB DropTables() const {
    return dropTables({&detail::MetaOf<T>()...});
  }
  template <typename... T>
  DB Migrate() const {
    return migrate({&detail::MetaOf<T>()...});
  }

  // ---- outcome ------------------------------------------------------------------
  // The outcome: nothing, one error, or several joined by "; ".
  std::optional<Error> Err() const;
  const std::vector<Error>& Errors() const;

  // Statements sent through this handle's pool so far (for measurements).
  std::uint64_t StatementsSent() const { return pool_ ? pool_->StatementsSent() : 0; }
  bool InTransaction() const { return tx_ != nullptr; }

 private:
  friend class Operation;
  friend struct Internals;
  struct Owner {
    void* record = nullptr;
    const RecordMeta* meta = nullptr;
  };

  DB where(Condition condition) const;
  DB forRecord(void* owner, const RecordMeta& meta) const;
  DB findList(const RecordMeta& meta, ListRef target, std::optional<IdArg> id, bool byId) const;
  DB findOne(const RecordMeta& meta, void* target, std::optional<IdArg> id, bool byId,
             bool first) const;
  DB related(const RecordMeta& meta, ListRef target, std::string_view relation) const;
  DB create(const RecordMeta& meta, void* record) const;
  DB save(const RecordMeta& meta, void* record) const;
  DB remove(const RecordMeta& meta, const std::vector<void*>& records) const;
  DB updateColumn(std::string_view column, Value value) const;
  DB link(std::string_view relation, const RecordMeta& meta, void* record) const;
  DB unlink(std::string_view relation, const RecordMeta& meta, void* record) const;
  DB dropTables(const std::vector<const RecordMeta*>& metas) const;
  DB migrate(const std::vector<const RecordMeta*>& metas) const;

  // A handle for hooks and nested operations: same pool and transaction, nothing else.
  DB bare() const;
  DB withErrors(std::vector<Error> errors) const;

  std::shared_ptr<Pool> pool_;
  std::shared_ptr<Transaction> tx_;
  std::vector<Condition> where_;
  std::vector<std::string> preload_;
  Owner owner_;
  bool saveAssociations_ = true;
  std::shared_ptr<const std::vector<Error>> errors_;
};

// True exactly when the handle's outcome is the store's "record not found".
bool NotFound(const DB& handle);

}  // namespace zeltra::store
