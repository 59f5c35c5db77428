// The store's view of a record type, built once per type from its Boost.Describe
// description and its Schema trait: table, columns with their accessors, relations
// with list operations, and the hooks it has. Everything generic in the store works
// on this description and untyped record pointers, so the SQL code is written once.
#pragma once

#include <boost/describe.hpp>
#include <boost/mp11.hpp>
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/reflect/names.hpp"
#include "platform/store/record_base.hpp"
#include "platform/store/schema.hpp"
#include "platform/store/value.hpp"

namespace zeltra::store {

class DB;
struct RecordMeta;

struct ColumnMeta {
  std::string name;        // snake case of the member name
  std::string_view field;  // the member name
  CellKind kind;
  const char* sqlType;
  Value (*get)(const void* record);
  void (*set)(void* record, const Cell& cell);
  bool (*isZero)(const void* record);
};

struct RelationMeta {
  Relation relation;
  const RecordMeta& (*target)();
  bool isList;
  // Lists: make the list present and empty. Single records: reset to the zero record.
  void (*reset)(void* owner);
  // Lists: append a zero record and return it. Single records: the record itself.
  void* (*append)(void* owner);
  std::size_t (*size)(const void* owner);  // a single record counts 1 unless empty
  void* (*at)(void* owner, std::size_t index);
  bool (*isEmpty)(const void* owner);    // an absent list or the zero record
  bool (*isPresent)(const void* owner);  // lists: loaded (possibly empty)
  void (*remove)(void* owner, std::uint64_t id);
};

using Hook = void (*)(void* record, const DB& tx);

struct Hooks {
  Hook BeforeSave = nullptr;
  Hook BeforeCreate = nullptr;
  Hook AfterCreate = nullptr;
  Hook BeforeUpdate = nullptr;
  Hook AfterUpdate = nullptr;
  Hook AfterSave = nullptr;
  Hook BeforeDelete = nullptr;
  Hook AfterDelete = nullptr;
};

struct RecordMeta {
  std::string typeName;
  std::string table;
  std::vector<ColumnMeta> columns;  // id, created_at, updated_at, deleted_at, own fields
  std::vector<RelationMeta> relations;
  std::vector<std::string_view> memberNames;  // every described data member
  Hooks hooks;
  void (*copy)(void* destination, const void* source) = nullptr;

  const RelationMeta* FindRelation(std::string_view field) const;
  const ColumnMeta* FindColumn(std::string_view name) const;
  std::uint64_t Id(const void* record) const;
  void SetId(void* record, std::uint64_t id) const;
  bool IsZero(const void* record) const;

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

// A list of records of one type, seen without its type.
struct ListRef {
  void* list;
  void (*clear)(void* list);
  void* (*append)(void* list);
  std::size_t (*size)(const void* list);
  void* (*at)(void* list, std::size_t index);
};

namespace detail {

template <typename T>
concept Described = boost::describe::has_describe_members<T>::value;

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
  using type = T;
};
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using type = T;
};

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

template <typename T, auto Member>
Value getColumn(const void* record) {
  return ColumnValue(static_cast<const T*>(record)->*Member);
}

// A value given for a column of type M: one that converts to M without narrowing.
template <typename V, typename M>
concept ConvertsTo = std::is_convertible_v<const V&, M> && requires(const V& v) {
  M{v};
};

template <typename T, auto Member>
void setColumn(void* record, const Cell& cell) {
  auto& value = static_cast<T*>(record)->*Member;
  using M = std::decay_t<decltype(value)>;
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

template <typename T, auto Member>
bool isZeroColumn(const void* record) {
  const auto& value = static_cast<const T*>(record)->*Member;
  using M = std::decay_t<decltype(value)>;
  if constexpr (std::is_same_v<M, std::optional<Time>>)
    return !value.has_value();
  else if constexpr (std::is_same_v<M, std::string>)
    return value.empty();
  else
    return value == M{};
}

template <typename T>
const RecordMeta& MetaOf();

// The record type a relation member holds: R, std::optional<R>, std::vector<R> or
// std::optional<std::vector<R>>.
template <typename M>
struct RelatedType {
  using type = M;
  static constexpr bool list = false;
  static constexpr bool optional = false;
};
template <typename R>
struct RelatedType<std::optional<R>> {
  using type = R;
  static constexpr bool list = false;
  static constexpr bool optional = true;
};
template <typename R>
struct RelatedType<std::vector<R>> {
  using type = R;
  static constexpr bool list = true;
  static constexpr bool optional = false;
};
template <typename R>
struct RelatedType<std::optional<std::vector<R>>> {
  using type = R;
  static constexpr bool list = true;
  static constexpr bool optional = true;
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

template <typename T, auto Member>
RelationMeta relationOf(const Relation& relation) {
  using M = std::decay_t<decltype(std::declval<T&>().*Member)>;
  using Traits = RelatedType<M>;
  using R = typename Traits::type;
  RelationMeta meta{};
  meta.relation = relation;
  meta.target = &MetaOf<R>;
  meta.isList = Traits::list;
  if constexpr (Traits::list) {
    meta.reset = [](void* owner) {
      auto& field = static_cast<T*>(owner)->*Member;
      if constexpr (Traits::optional)
        field.emplace();
      else
        field.clear();
    };
    meta.append = [](void* owner) -> void* {
      auto& field = static_cast<T*>(owner)->*Member;
      if constexpr (Traits::optional) {
        if (!field) field.emplace();
        return &field->emplace_back();
      } else {
        return &field.emplace_back();
      }
    };
    meta.size = [](const void* owner) -> std::size_t {
      const auto& field = static_cast<const T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return field ? field->size() : 0;
      else
        return field.size();
    };
    meta.at = [](void* owner, std::size_t index) -> void* {
      auto& field = static_cast<T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return &(*field)[index];
      else
        return &field[index];
    };
    meta.isEmpty = [](const void* owner) {
      const auto& field = static_cast<const T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return !field.has_value();
      else
        return field.empty();
    };
    meta.isPresent = [](const void* owner) {
      const auto& field = static_cast<const T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return field.has_value();
      else
        return true;
    };
    meta.remove = [](void* owner, std::uint64_t id) {
      auto& field = static_cast<T*>(owner)->*Member;
      auto erase = [id](std::vector<R>& list) {
        std::erase_if(list, [id](const R& r) { return r.ID == id; });
      };
      if constexpr (Traits::optional) {
        if (field) erase(*field);
      } else {
        erase(field);
      }
    };
  } else {
    meta.reset = [](void* owner) {
      auto& field = static_cast<T*>(owner)->*Member;
      if constexpr (Traits::optional)
        field.reset();
      else
        field = R{};
    };
    meta.append = [](void* owner) -> void* {
      auto& field = static_cast<T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return &field.emplace();
      else
        return &field;
    };
    meta.size = [](const void* owner) -> std::size_t {
      const auto& field = static_cast<const T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return field ? 1 : 0;
      else
        return MetaOf<R>().IsZero(&field) ? 0 : 1;
    };
    meta.at = [](void* owner, std::size_t) -> void* {
      auto& field = static_cast<T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return &*field;
      else
        return &field;
    };
    meta.isEmpty = [](const void* owner) {
      const auto& field = static_cast<const T*>(owner)->*Member;
      if constexpr (Traits::optional)
        return !field.has_value();
      else
        return MetaOf<R>().IsZero(&field);
    };
    meta.isPresent = [](const void*) { return true; };
    meta.remove = [](void* owner, std::uint64_t id) {
      auto& field = static_cast<T*>(owner)->*Member;
      if constexpr (Traits::optional) {
        if (field && field->ID == id) field.reset();
      } else {
        if (field.ID == id) field = R{};
      }
    };
  }
  return meta;
}

#define ZELTRA_STORE_HOOK(name)                                                              \
  if constexpr (requires(T & r, const DB& tx) { r.name(tx); }) {                             \
    meta.hooks.name = [](void* record, const DB& tx) { static_cast<T*>(record)->name(tx); }; \
  }

template <typename T>
RecordMeta buildMeta() {
  using namespace boost::describe;
  RecordMeta meta;
  meta.typeName = std::string(reflect::TypeName<T>());
  meta.table = reflect::TableName<T>();
  const auto& relations = Schema<T>::kRelations;
  boost::mp11::mp_for_each<describe_members<T, mod_public | mod_inherited>>([&](auto member) {
    using M = std::decay_t<decltype(std::declval<T&>().*member.pointer)>;
    std::string_view field = member.name;
    meta.memberNames.push_back(field);
    if constexpr (isColumnType<M>) {
      std::string name = reflect::SnakeCase(field);
      bool isId = name == "id";
      meta.columns.push_back(ColumnMeta{
          name, field, cellKindOf<M>(), sqlTypeOf<M>(isId), &getColumn<T, member.pointer>,
          &setColumn<T, member.pointer>, &isZeroColumn<T, member.pointer>});
    } else if constexpr (Described<typename RelatedType<M>::type>) {
      for (const Relation& relation : relations) {
        if (relation.field == field)
          meta.relations.push_back(relationOf<T, member.pointer>(relation));
      }
    }
  });
  meta.copy = [](void* destination, const void* source) {
    *static_cast<T*>(destination) = *static_cast<const T*>(source);
  };
  ZELTRA_STORE_HOOK(BeforeSave)
  ZELTRA_STORE_HOOK(BeforeCreate)
  ZELTRA_STORE_HOOK(AfterCreate)
  ZELTRA_STORE_HOOK(BeforeUpdate)
  ZELTRA_STORE_HOOK(AfterUpdate)
  ZELTRA_STORE_HOOK(AfterSave)
  ZELTRA_STORE_HOOK(BeforeDelete)
  ZELTRA_STORE_HOOK(AfterDelete)
  meta.PrepareTexts();
  return meta;
}

#undef ZELTRA_STORE_HOOK

template <typename T>
const RecordMeta& MetaOf() {
  static_assert(std::is_base_of_v<RecordBase, T>, "a stored record derives from RecordBase");
  static const RecordMeta meta = buildMeta<T>();
  return meta;
}

template <typename R>
ListRef listOf(std::vector<R>& list) {
  return ListRef{
      &list,
      [](void* l) { static_cast<std::vector<R>*>(l)->clear(); },
      [](void* l) -> void* { return &static_cast<std::vector<R>*>(l)->emplace_back(); },
      [](const void* l) { return static_cast<const std::vector<R>*>(l)->size(); },
      [](void* l, std::size_t i) -> void* { return &(*static_cast<std::vector<R>*>(l))[i]; },
  };
}

}  // namespace detail

// A type the store keeps: a described struct that begins with RecordBase.
template <typename T>
concept Record = std::is_base_of_v<RecordBase, T> && detail::Described<T>;

}  // namespace zeltra::store
