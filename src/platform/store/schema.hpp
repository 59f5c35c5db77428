// What a record's description cannot say about its relations: one trait per record
// type, specialised next to the record.
//
//   template <> struct store::Schema<Class> {
//     static constexpr Relation kRelations[] = {
//         BelongsTo("Coordinator", "coordinator_id"),
//         ManyToMany("Teachers", "teacher_classes", "class_id", "teacher_id"),
//     };
//   };
//
// A belongs-to member is best a One<R> (one.hpp), which the records of one read
// share; R itself works too, a copy in every owner. A member holding records that
// no relation names is kept in memory only.
#pragma once

#include <array>
#include <string_view>

namespace zeltra::store {

enum class RelationKind { BelongsTo, HasMany, ManyToMany };

struct Relation {
  std::string_view field;  // the member holding the related record(s)
  RelationKind kind;
  std::string_view key;          // belongs-to: the owner's key column; has-many: the other's
  std::string_view joinTable;    // many-to-many only
  std::string_view ownerColumn;  // many-to-many: the join column holding the owner's id
  std::string_view otherColumn;  // many-to-many: the join column holding the other's id
};

constexpr Relation BelongsTo(std::string_view field, std::string_view ownerKey) {
  return {field, RelationKind::BelongsTo, ownerKey, {}, {}, {}};
}
constexpr Relation HasMany(std::string_view field, std::string_view otherKey) {
  return {field, RelationKind::HasMany, otherKey, {}, {}, {}};
}
constexpr Relation ManyToMany(std::string_view field, std::string_view joinTable,
                              std::string_view ownerColumn, std::string_view otherColumn) {
  return {field, RelationKind::ManyToMany, {}, joinTable, ownerColumn, otherColumn};
}

template <typename T>
struct Schema {
  static constexpr std::array<Relation, 0> kRelations{};
};

}  // namespace zeltra::store
