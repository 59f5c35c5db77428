// The store's view of a record type: one RecordType per type, made once from its
// Boost.Describe description and its Schema trait, with its table, its columns, its
// relations and its hooks. The generic SQL code of the store works on this
// interface and on records seen as their RecordBase, so it is written once; the
// implementation for each type is the class template RecordTypeOf<T>.
#pragma once

#include <boost/describe.hpp>
#include <boost/mp11.hpp>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/memory/huge_pages.hpp"
#include "platform/reflect/names.hpp"
#include "platform/reflect/traits.hpp"
#include "platform/store/one.hpp"
#include "platform/store/record_base.hpp"
#include "platform/store/schema.hpp"
#include "platform/store/value.hpp"

namespace zeltra::store {

class DB;
class Tx;
class RecordType;

// One column: a data member of a type the store reads and writes as a cell.
class ColumnType {
 public:
  ColumnType(std::string name, std::string_view field, CellKind kind, const char* sqlType)
      : name(std::move(name)), field(field), kind(kind), sqlType(sqlType) {}
  virtual ~ColumnType() = default;

  virtual Value Get(const RecordBase& record) const = 0;
  virtual void Set(RecordBase& record, const Cell& cell) const = 0;
  virtual bool IsZero(const RecordBase& record) const = 0;

  const std::string name;        // snake case of the member name
  const std::string_view field;  // the member name
  const CellKind kind;
  const char* const sqlType;
};

// One relation: a member holding one related record or a list of them.
class RelationType {
 public:
  RelationType(const Relation& relation, bool isList, bool sharesRecords)
      : relation(relation), isList(isList), sharesRecords(sharesRecords) {}
  virtual ~RelationType() = default;

  virtual const RecordType& Target() const = 0;
  // Lists: make the list present and empty. Single records: reset to the zero record.
  virtual void Reset(RecordBase& owner) const = 0;
  // Lists: append a zero record and return it. Single records: the record itself.
  virtual RecordBase& Append(RecordBase& owner) const = 0;
  // The same for a read that makes many records: where records are shared, they
  // are made side by side in the blocks of `batch` (made here when empty, and
  // handed back for the rows that follow).
  virtual RecordBase& AppendBatched(RecordBase& owner, std::shared_ptr<void>& batch) const = 0;
  // A single record counts 1 unless empty.
  virtual std::size_t Size(const RecordBase& owner) const = 0;
  virtual RecordBase& At(RecordBase& owner, std::size_t index) const = 0;
  // An absent list or the zero record.
  virtual bool IsEmpty(const RecordBase& owner) const = 0;
  // Lists: loaded (possibly empty); single records always.
  virtual bool IsPresent(const RecordBase& owner) const = 0;
  virtual void Remove(RecordBase& owner, std::uint64_t id) const = 0;
  // Single records: the owner gets the record `other` holds, shared where the member
  // is a One. Lists: nothing.
  virtual void ShareFrom(RecordBase& owner, const RecordBase& other) const = 0;
  // Lists of shared records: appends to the owner's list the record at `index` of
  // `other`'s list, shared. Other relations: nothing.
  virtual void AppendShared(RecordBase& owner, const RecordBase& other,
                            std::size_t index) const = 0;

  const Relation relation;
  const bool isList;
  // A One, or a list of them: one record may be held by many owners.
  const bool sharesRecords;
};

// The hooks a record type may have; the store calls those it has.
enum class Hook {
  kBeforeSave,
  kBeforeCreate,
  kAfterCreate,
  kBeforeUpdate,
  kAfterUpdate,
  kAfterSave,
  kBeforeDelete,
  kAfterDelete,
};

class RecordType {
 public:
  virtual ~RecordType() = default;

  // Calls the record's hook when its type has it. A hook fails by returning an
  // error (a hook of type Result<void>) or by throwing.
  virtual Result<void> CallHook(Hook hook, RecordBase& record, const Tx& tx) const = 0;
  // Copies a whole record of this type onto another.
  virtual void Copy(RecordBase& destination, const RecordBase& source) const = 0;

  const RelationType* FindRelation(std::string_view field) const;
  const ColumnType* FindColumn(std::string_view name) const;
  std::uint64_t Id(const RecordBase& record) const { return record.ID; }
  void SetId(RecordBase& record, std::uint64_t id) const { record.ID = id; }
  bool IsZero(const RecordBase& record) const;

  std::string typeName;
  std::string table;
  // id, created_at, updated_at, deleted_at, then the type's own fields.
  std::vector<std::unique_ptr<const ColumnType>> columns;
  std::vector<std::unique_ptr<const RelationType>> relations;
  std::vector<std::string_view> memberNames;  // every described data member

  // Statement texts that depend on the type alone, made once by PrepareTexts:
  // `table`.`a`, `table`.`b`, ... for SELECT, with the kinds of those columns;
  // the INSERT of every column but id, and of every column; "UPDATE `table` SET"
  // every column but id.
  std::string selectList;
  std::vector<CellKind> cellKinds;
  std::string insertText;
  std::string insertWithIdText;
  std::string updateText;
  void PrepareTexts();
};

// A list of records of one type, seen as their RecordBase.
class RecordList {
 public:
  virtual ~RecordList() = default;
  virtual void Clear() = 0;
  virtual RecordBase& Append() = 0;
  // Makes room for `count` records, so that appending them moves none.
  virtual void Reserve(std::size_t count) = 0;
  virtual std::size_t Size() const = 0;
  virtual RecordBase& At(std::size_t index) = 0;
};

namespace detail {

using reflect::Described;

template <typename M>
constexpr bool isColumnType = std::is_same_v<M, bool> || std::is_integral_v<M> ||
                              std::is_floating_point_v<M> || std::is_same_v<M, std::string> ||
                              std::is_same_v<M, Time> || std::is_same_v<M, std::optional<Time>>;

template <typename M>
constexpr CellKind cellKindOf() {
  if constexpr (std::is_same_v<M, std::string>)
    return CellKind::Text;
  else if constexpr (std::is_same_v<M, Time> || std::is_same_v<M, std::optional<Time>>)
    return CellKind::Time;
  else if constexpr (std::is_floating_point_v<M>)
    return CellKind::Double;
  else if constexpr (std::is_same_v<M, bool> || std::is_signed_v<M>)
    return CellKind::Signed;
  else
    return CellKind::Unsigned;
}

template <typename M>
constexpr const char* sqlTypeOf(bool isId) {
  if (isId) return "int unsigned AUTO_INCREMENT";
  if constexpr (std::is_same_v<M, std::string>)
    return "varchar(255)";
  else if constexpr (std::is_same_v<M, Time> || std::is_same_v<M, std::optional<Time>>)
    return "timestamp NULL";
  else if constexpr (std::is_floating_point_v<M>)
    return "double";
  else if constexpr (std::is_same_v<M, bool>)
    return "boolean";
  else if constexpr (std::is_signed_v<M>)
    return "int";
  else
    return "int unsigned";
}

// A column member's value as it is bound: the zero time, which does not fit a
// timestamp column, and an absent time are NULL.
template <typename M>
Value ColumnValue(const M& value) {
  if constexpr (std::is_same_v<M, std::optional<Time>>) {
    return value ? Value(*value) : Value();
  } else if constexpr (std::is_same_v<M, Time>) {
    return value == Time{} ? Value() : Value(value);
  } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool>) {
    return Value(value);
  } else if constexpr (std::is_floating_point_v<M>) {
    return Value(static_cast<double>(value));
  } else if constexpr (std::is_signed_v<M>) {
    return Value(static_cast<std::int64_t>(value));
  } else {
    return Value(static_cast<std::uint64_t>(value));
  }
}

// A value given for a column of type M: one that converts to M without narrowing.
template <typename V, typename M>
concept ConvertsTo = std::is_convertible_v<const V&, M> && requires(const V& v) {
  M{v};
};

// Reads a fetched cell into a column member.
template <typename M>
void SetFromCell(M& value, const Cell& cell) {
  if constexpr (std::is_same_v<M, std::optional<Time>>) {
    value = cell.null ? std::nullopt : std::optional<Time>(cell.time);
  } else if constexpr (std::is_same_v<M, Time>) {
    value = cell.null ? Time{} : cell.time;
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (cell.null)
      value.clear();
    else
      value.assign(cell.text.data(), cell.text.size());
  } else if constexpr (std::is_same_v<M, bool>) {
    value = !cell.null && cell.integer != 0;
  } else if constexpr (std::is_floating_point_v<M>) {
    value = cell.null ? M{} : static_cast<M>(cell.real);
  } else if constexpr (std::is_signed_v<M>) {
    value = cell.null ? M{} : static_cast<M>(cell.integer);
  } else {
    value = cell.null ? M{} : static_cast<M>(cell.unsignedInteger);
  }
}

template <typename M>
bool IsZeroValue(const M& value) {
  if constexpr (std::is_same_v<M, std::optional<Time>>)
    return !value.has_value();
  else if constexpr (std::is_same_v<M, std::string>)
    return value.empty();
  else
    return value == M{};
}

// The record type a relation member holds: R, One<R>, std::optional<R>, or a list
// of R or of One<R> (std::vector, or std::optional of one).
template <typename M>
struct RelatedType {
  using type = M;
  static constexpr bool list = false;
  static constexpr bool optional = false;
  static constexpr bool shared = false;
};
template <typename R>
struct RelatedType<One<R>> {
  using type = R;
  static constexpr bool list = false;
  static constexpr bool optional = false;
  static constexpr bool shared = true;
};
template <typename R>
struct RelatedType<std::optional<R>> {
  using type = R;
  static constexpr bool list = false;
  static constexpr bool optional = true;
  static constexpr bool shared = false;
};
template <typename R>
struct RelatedType<std::vector<R>> {
  using type = R;
  static constexpr bool list = true;
  static constexpr bool optional = false;
  static constexpr bool shared = false;
};
template <typename R>
struct RelatedType<std::optional<std::vector<R>>> {
  using type = R;
  static constexpr bool list = true;
  static constexpr bool optional = true;
  static constexpr bool shared = false;
};
template <typename R>
struct RelatedType<std::vector<One<R>>> {
  using type = R;
  static constexpr bool list = true;
  static constexpr bool optional = false;
  static constexpr bool shared = true;
};
template <typename R>
struct RelatedType<std::optional<std::vector<One<R>>>> {
  using type = R;
  static constexpr bool list = true;
  static constexpr bool optional = true;
  static constexpr bool shared = true;
};

// The record type a relation member M holds; for a member that holds no record,
// a type that is none.
template <typename M>
using RelatedRecord = typename RelatedType<M>::type;

template <typename M>
concept RelationMember = Described<RelatedRecord<M>>;

// The name of T's data member `pointer` (inherited ones included), or the empty
// text for a member that T's description does not list.
template <typename T, typename P>
std::string_view MemberName(P pointer) {
  using namespace boost::describe;
  std::string_view name;
  boost::mp11::mp_for_each<describe_members<T, mod_public | mod_inherited>>([&](auto member) {
    if constexpr (std::is_same_v<std::remove_const_t<decltype(member.pointer)>, P>) {
      if (member.pointer == pointer) name = member.name;
    }
  });
  return name;
}

template <typename T>
const RecordType& TypeOf();

// The column of T's member `Member`.
template <typename T, auto Member>
class Column final : public ColumnType {
 public:
  using ColumnType::ColumnType;
  Value Get(const RecordBase& record) const override {
    return ColumnValue(static_cast<const T&>(record).*Member);
  }
  void Set(RecordBase& record, const Cell& cell) const override {
    SetFromCell(static_cast<T&>(record).*Member, cell);
  }
  bool IsZero(const RecordBase& record) const override {
    return IsZeroValue(static_cast<const T&>(record).*Member);
  }
};

// The relation of T's member `Member`: R, One<R>, std::optional<R>, or a list of R
// or of One<R> (std::vector, or std::optional of one).
template <typename T, auto Member>
class RelationOf final : public RelationType {
  using M = std::decay_t<decltype(std::declval<T&>().*Member)>;
  using Traits = RelatedType<M>;
  using R = typename Traits::type;
  // The list's element: R, or One<R> for a list of shared records.
  using Element = std::conditional_t<Traits::shared, One<R>, R>;
  using Vector = std::vector<Element>;

 public:
  explicit RelationOf(const Relation& relation)
      : RelationType(relation, Traits::list, Traits::shared) {}

  const RecordType& Target() const override { return TypeOf<R>(); }

  void Reset(RecordBase& owner) const override {
    auto& field = member(owner);
    if constexpr (Traits::list && Traits::optional)
      field.emplace();
    else if constexpr (Traits::list)
      field.clear();
    else if constexpr (Traits::optional)
      field.reset();
    else if constexpr (Traits::shared)
      field.Reset();
    else
      field = R{};
  }

  RecordBase& Append(RecordBase& owner) const override {
    auto& field = member(owner);
    if constexpr (Traits::list) {
      return record(list(field).emplace_back());
    } else if constexpr (Traits::optional) {
      return field.emplace();
    } else if constexpr (Traits::shared) {
      return field.Mutable();
    } else {
      return field;
    }
  }

  RecordBase& AppendBatched(RecordBase& owner, std::shared_ptr<void>& batch) const override {
    if constexpr (Traits::shared) {
      if (!batch) batch = std::make_shared<Batch<R>>();
      R* record = nullptr;
      One<R> made = static_cast<Batch<R>*>(batch.get())->Next(record);
      if constexpr (Traits::list) {
        list(member(owner)).push_back(std::move(made));
      } else {
        member(owner) = std::move(made);
      }
      return *record;
    } else {
      return Append(owner);
    }
  }

  std::size_t Size(const RecordBase& owner) const override {
    const auto& field = member(owner);
    if constexpr (Traits::list && Traits::optional)
      return field ? field->size() : 0;
    else if constexpr (Traits::list)
      return field.size();
    else if constexpr (Traits::optional)
      return field ? 1 : 0;
    else if constexpr (Traits::shared)
      return TypeOf<R>().IsZero(*field) ? 0 : 1;
    else
      return TypeOf<R>().IsZero(field) ? 0 : 1;
  }

  RecordBase& At(RecordBase& owner, std::size_t index) const override {
    auto& field = member(owner);
    if constexpr (Traits::list)
      return record(list(field)[index]);
    else if constexpr (Traits::optional)
      return *field;
    else if constexpr (Traits::shared)
      return field.Mutable();
    else
      return field;
  }

  bool IsEmpty(const RecordBase& owner) const override {
    const auto& field = member(owner);
    if constexpr (Traits::optional)
      return !field.has_value();
    else if constexpr (Traits::list)
      return field.empty();
    else if constexpr (Traits::shared)
      return TypeOf<R>().IsZero(*field);
    else
      return TypeOf<R>().IsZero(field);
  }

  bool IsPresent(const RecordBase& owner) const override {
    if constexpr (Traits::list && Traits::optional)
      return member(owner).has_value();
    else
      return true;
  }

  void Remove(RecordBase& owner, std::uint64_t id) const override {
    auto& field = member(owner);
    if constexpr (Traits::list) {
      if constexpr (Traits::optional) {
        if (!field) return;
      }
      std::erase_if(list(field), [id](const Element& e) { return view(e).ID == id; });
    } else if constexpr (Traits::optional) {
      if (field && field->ID == id) field.reset();
    } else if constexpr (Traits::shared) {
      if (field->ID == id) field.Reset();
    } else {
      if (field.ID == id) field = R{};
    }
  }

  void ShareFrom(RecordBase& owner, const RecordBase& other) const override {
    if constexpr (!Traits::list) member(owner) = member(other);
  }

  void AppendShared(RecordBase& owner, const RecordBase& other, std::size_t index) const override {
    if constexpr (Traits::list && Traits::shared) {
      list(member(owner)).push_back(present(member(other))[index]);
    }
  }

 private:
  static M& member(RecordBase& owner) { return static_cast<T&>(owner).*Member; }
  static const M& member(const RecordBase& owner) { return static_cast<const T&>(owner).*Member; }
  // The list itself, made present when it is optional and absent.
  static Vector& list(M& field) {
    if constexpr (Traits::optional) {
      if (!field) field.emplace();
      return *field;
    } else {
      return field;
    }
  }
  // A list known to be present.
  static const Vector& present(const M& field) {
    if constexpr (Traits::optional)
      return *field;
    else
      return field;
  }
  // An element as the record to fill or change: a shared one gets a copy of its own.
  static R& record(Element& element) {
    if constexpr (Traits::shared)
      return element.Mutable();
    else
      return element;
  }
  static const R& view(const Element& element) {
    if constexpr (Traits::shared)
      return *element;
    else
      return element;
  }
};

// Every relation the Schema trait names is a described member of T.
template <typename T>
consteval bool relationsNameMembers() {
  for (const Relation& relation : Schema<T>::kRelations) {
    bool found = false;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) {
          if (std::string_view(member.name) == relation.field) found = true;
        });
    if (!found) return false;
  }
  return true;
}

// What a hook's call gave: its Result, or success for a hook of type void.
template <typename F>
Result<void> HookOutcome(F&& call) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    call();
    return {};
  } else {
    return call();
  }
}

// The RecordType of T.
template <typename T>
class RecordTypeOf final : public RecordType {
  static_assert(std::is_base_of_v<RecordBase, T>, "a stored record derives from RecordBase");
  static_assert(Described<T>, "a stored record is described with BOOST_DESCRIBE_STRUCT");
  static_assert(relationsNameMembers<T>(), "a relation of the Schema trait names no member");

 public:
  RecordTypeOf() {
    using namespace boost::describe;
    typeName = std::string(reflect::TypeName<T>());
    table = reflect::TableName<T>();
    boost::mp11::mp_for_each<describe_members<T, mod_public | mod_inherited>>([&](auto member) {
      using M = std::decay_t<decltype(std::declval<T&>().*member.pointer)>;
      std::string_view field = member.name;
      memberNames.push_back(field);
      if constexpr (isColumnType<M>) {
        std::string name = reflect::SnakeCase(field);
        bool isId = name == "id";
        columns.push_back(std::make_unique<Column<T, member.pointer>>(name, field, cellKindOf<M>(),
                                                                      sqlTypeOf<M>(isId)));
      } else if constexpr (Described<RelatedRecord<M>>) {
        for (const Relation& relation : Schema<T>::kRelations) {
          if (relation.field == field) {
            relations.push_back(std::make_unique<RelationOf<T, member.pointer>>(relation));
          }
        }
      }
    });
    PrepareTexts();
  }

  Result<void> CallHook(Hook hook, RecordBase& base, const Tx& tx) const override {
    T& record = static_cast<T&>(base);
    switch (hook) {
#define ZELTRA_STORE_HOOK(name)                            \
  case Hook::k##name:                                      \
    if constexpr (requires { record.name(tx); })           \
      return HookOutcome([&] { return record.name(tx); }); \
    break;
      ZELTRA_STORE_HOOK(BeforeSave)
      ZELTRA_STORE_HOOK(BeforeCreate)
      ZELTRA_STORE_HOOK(AfterCreate)
      ZELTRA_STORE_HOOK(BeforeUpdate)
      ZELTRA_STORE_HOOK(AfterUpdate)
      ZELTRA_STORE_HOOK(AfterSave)
      ZELTRA_STORE_HOOK(BeforeDelete)
      ZELTRA_STORE_HOOK(AfterDelete)
#undef ZELTRA_STORE_HOOK
    }
    return {};
  }

  void Copy(RecordBase& destination, const RecordBase& source) const override {
    static_cast<T&>(destination) = static_cast<const T&>(source);
  }
};

template <typename T>
const RecordType& TypeOf() {
  static const RecordTypeOf<T> type;
  return type;
}

// A std::vector<R> seen as a RecordList.
template <typename R>
class VectorList final : public RecordList {
 public:
  explicit VectorList(std::vector<R>& list) : list_(list) {}
  void Clear() override { list_.clear(); }
  RecordBase& Append() override { return list_.emplace_back(); }
  void Reserve(std::size_t count) override {
    list_.reserve(count);
    memory::AdviseHugePages(list_.data(), list_.capacity() * sizeof(R));
  }
  std::size_t Size() const override { return list_.size(); }
  RecordBase& At(std::size_t index) override { return list_[index]; }

 private:
  std::vector<R>& list_;
};

}  // namespace detail

// A type the store keeps: a described struct that begins with RecordBase.
template <typename T>
concept Record = std::is_base_of_v<RecordBase, T> && detail::Described<T>;

}  // namespace zeltra::store
