// Reads: find, first, related, and the batched loading of relations.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "detail/operation.hpp"

namespace zeltra::store {
namespace {

void setColumns(const RecordType& meta, RecordBase* record, const std::vector<Cell>& cells) {
  for (std::size_t i = 0; i < meta.columns.size(); ++i) meta.columns[i]->Set(*record, cells[i]);
}

std::string selectFrom(const RecordType& meta) {
  return "SELECT " + meta.selectList + " FROM " + sql::Quote(meta.table);
}

std::vector<std::uint64_t> distinctNonZero(std::vector<std::uint64_t> ids) {
  std::erase(ids, 0);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

using OwnersById = std::unordered_map<std::uint64_t, std::vector<RecordBase*>>;

// Empties the relation before its rows arrive, so that nothing the owner held
// before survives: has-many becomes an empty list, belongs-to the zero record, and a
// many-to-many list is emptied when present but stays absent when absent.
void clearRelation(const RelationType& relation, RecordBase* owner) {
  if (relation.relation.kind == RelationKind::ManyToMany && !relation.IsPresent(*owner)) return;
  relation.Reset(*owner);
}

// Loads one relation of every owner with one statement (one per part of a key list
// longer than a statement may carry).
void preloadRelation(Operation& op, const RecordType& ownerMeta, const RelationType& relation,
                     const std::vector<RecordBase*>& owners) {
  const RecordType& target = relation.Target();
  const Relation& r = relation.relation;
  const ColumnType* ownerKey = nullptr;
  if (r.kind == RelationKind::BelongsTo) {
    ownerKey = ownerMeta.FindColumn(r.key);
    if (ownerKey == nullptr) {
      op.Fail(Error{fmt::format("{} doesn't have column {}", ownerMeta.typeName, r.key)});
      return;
    }
  }
  std::size_t keyCell = 0;  // the result column that holds the owner's key
  if (r.kind == RelationKind::HasMany) {
    const ColumnType* key = target.FindColumn(r.key);
    if (key == nullptr) {
      op.Fail(Error{fmt::format("{} doesn't have column {}", target.typeName, r.key)});
      return;
    }
    while (target.columns[keyCell].get() != key) ++keyCell;
  }

  OwnersById byKey;
  std::vector<std::uint64_t> keys;
  keys.reserve(owners.size());
  for (RecordBase* owner : owners) {
    std::uint64_t key = ownerKey ? sql::UnsignedOf(ownerKey->Get(*owner)) : ownerMeta.Id(*owner);
    clearRelation(relation, owner);
    keys.push_back(key);
    byKey[key].push_back(owner);
  }
  keys = distinctNonZero(std::move(keys));
  if (keys.empty()) return;

  std::vector<CellKind> kinds = target.cellKinds;
  std::string head;
  std::string keyColumn;
  switch (r.kind) {
    case RelationKind::HasMany:
      head = selectFrom(target);
      keyColumn = sql::Column(target.table, r.key);
      break;
    case RelationKind::BelongsTo:
      head = selectFrom(target);
      keyColumn = sql::Column(target.table, "id");
      break;
    case RelationKind::ManyToMany:
      keyCell = kinds.size();
      kinds.push_back(CellKind::Unsigned);
      head = "SELECT " + target.selectList + ", " + sql::Column(r.joinTable, r.ownerColumn) +
             " FROM " + sql::Quote(target.table) + " INNER JOIN " + sql::Quote(r.joinTable) +
             " ON " + sql::Column(r.joinTable, r.otherColumn) + " = " +
             sql::Column(target.table, "id");
      keyColumn = sql::Column(r.joinTable, r.ownerColumn);
      break;
  }
  head +=
      " WHERE " + sql::Column(target.table, "deleted_at") + " IS NULL AND " + keyColumn + " IN ";

  // Rows are handed out as they arrive; the owners' lists were emptied above. A
  // record that belongs to many owners is read once, and the others share it: a
  // belongs-to record named by many owners, and, in lists of shared records, a
  // record linked to many owners (its rows are the same but for the owner's key).
  struct FirstRead {
    RecordBase* owner;
    std::size_t index;
  };
  std::unordered_map<std::uint64_t, FirstRead> readBefore;
  std::shared_ptr<void> batch;  // where shared records are made
  auto sink = [&](const std::vector<Cell>& cells) {
    auto found = byKey.find(cells[keyCell].unsignedInteger);
    if (found == byKey.end()) return;
    const std::vector<RecordBase*>& same = found->second;
    if (relation.isList && relation.sharesRecords) {
      // The id is the first column.
      auto [first, isNew] = readBefore.try_emplace(cells[0].unsignedInteger, FirstRead{});
      std::size_t owner = 0;
      if (isNew) {
        setColumns(target, &relation.AppendBatched(*same.front(), batch), cells);
        first->second = {same.front(), relation.Size(*same.front()) - 1};
        owner = 1;
      }
      for (; owner < same.size(); ++owner) {
        relation.AppendShared(*same[owner], *first->second.owner, first->second.index);
      }
      return;
    }
    if (relation.isList) {
      for (RecordBase* owner : same) setColumns(target, &relation.Append(*owner), cells);
      return;
    }
    setColumns(target, &relation.AppendBatched(*same.front(), batch), cells);
    for (std::size_t i = 1; i < same.size(); ++i) relation.ShareFrom(*same[i], *same.front());
  };
  for (const auto& part : sql::InListParts(keys)) {
    std::vector<Value> params;
    if (!op.Run(head + sql::InList(part, params), params, kinds, sink)) return;
  }
}

// Loads the named relations of `owners`, one statement per relation.
void preloadRelations(Operation& op, const RecordType& meta, const std::vector<RecordBase*>& owners,
                      const std::vector<RelationToLoad>& relations) {
  for (const auto& [owner, name] : relations) {
    if (op.Failed()) return;
    // A member of another record type names no relation of this one.
    const RelationType* relation = owner == &meta ? meta.FindRelation(name) : nullptr;
    if (relation == nullptr) {
      op.Fail(Error{fmt::format("can't preload field {} for {}", name, meta.typeName)});
      return;
    }
    if (!owners.empty()) preloadRelation(op, meta, *relation, owners);
  }
}

// How many rows each statement that reads a list gave the last time it ran. Rows
// stream in one at a time, so a list cannot be sized from the answer; growing it
// one doubling after another copies each record again and again into fresh memory
// (a fifth of reading 70,000 activities). Sized as it was the last time, it is
// allocated once. Keyed by the statement's text, so a narrow read never sizes a
// list by what a whole table gave; bounded, since a text may carry a list of
// placeholders as long as its arguments.
class RowCounts {
 public:
  std::size_t Last(const std::string& text) {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(text);
    return found == counts_.end() ? 0 : found->second;
  }
  void Keep(const std::string& text, std::size_t rows) {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(text);
    if (found != counts_.end()) {
      found->second = rows;
    } else if (counts_.size() < kTexts) {
      counts_.emplace(text, rows);
    }
  }

 private:
  static constexpr std::size_t kTexts = 512;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> counts_;
};

RowCounts& rowCounts() {
  static RowCounts counts;
  return counts;
}

// Reads the rows of `text` into the target list, then loads the named relations of
// every record read.
void readList(Operation& op, const RecordType& meta, RecordList& target, const std::string& text,
              const std::vector<Value>& params, const std::vector<CellKind>& kinds,
              const std::vector<RelationToLoad>& preload) {
  // Below this many rows, growing the list costs next to nothing.
  constexpr std::size_t kWorthSizing = 64;
  if (std::size_t last = rowCounts().Last(text); last >= kWorthSizing) target.Reserve(last);
  op.Run(text, params, kinds,
         [&](const std::vector<Cell>& cells) { setColumns(meta, &target.Append(), cells); });
  if (op.Failed()) return;
  rowCounts().Keep(text, target.Size());
  if (preload.empty()) return;
  std::vector<RecordBase*> owners;
  for (std::size_t i = 0; i < target.Size(); ++i) {
    owners.push_back(&target.At(i));
  }
  preloadRelations(op, meta, owners, preload);
}

}  // namespace

DB DB::findList(const RecordType& meta, RecordList& target, std::optional<IdArg> id,
                bool byId) const {
  Operation op(*this);
  target.Clear();
  std::uint64_t selected = 0;
  if (byId) {
    if (!id->Id() || *id->Id() == 0) return withErrors({});
    selected = *id->Id();
  }
  std::vector<Value> params;
  std::string text =
      selectFrom(meta) + " WHERE " + sql::Conditions(meta, selected, where_, params, deleted_);
  readList(op, meta, target, text, params, meta.cellKinds, preload_);
  return withErrors(std::move(op.Errors()));
}

DB DB::findOne(const RecordType& meta, RecordBase* target, std::optional<IdArg> id, bool byId,
               bool first) const {
  Operation op(*this);
  std::uint64_t own = meta.Id(*target);
  std::vector<Value> params;
  std::string text =
      selectFrom(meta) + " WHERE " + sql::Conditions(meta, own, where_, params, deleted_);
  if (byId) {
    if (!id->Id() || *id->Id() == 0) {
      op.Fail(RecordNotFound());
      return withErrors(std::move(op.Errors()));
    }
    text += " AND " + sql::Column(meta.table, "id") + " = ?";
    params.emplace_back(*id->Id());
  }
  if (first) text += " ORDER BY " + sql::Column(meta.table, "id") + " ASC LIMIT 1";
  bool found = false;
  op.Run(text, params, meta.cellKinds, [&](const std::vector<Cell>& cells) {
    setColumns(meta, target, cells);
    found = true;
  });
  if (!op.Failed() && !found) op.Fail(RecordNotFound());
  if (!op.Failed() && !preload_.empty()) preloadRelations(op, meta, {target}, preload_);
  return withErrors(std::move(op.Errors()));
}

DB DB::countRows(const RecordType& meta, std::int64_t& count) const {
  Operation op(*this);
  count = 0;
  std::vector<Value> params;
  std::string text = "SELECT COUNT(*) FROM " + sql::Quote(meta.table) + " WHERE " +
                     sql::Conditions(meta, 0, where_, params, deleted_);
  op.Run(text, params, {CellKind::Signed},
         [&](const std::vector<Cell>& cells) { count = cells[0].integer; });
  return withErrors(std::move(op.Errors()));
}

DB DB::related(const RecordType& meta, RecordList& target, std::string_view relationName) const {
  Operation op(*this);
  target.Clear();
  if (owner_.record == nullptr) {
    op.Fail(Error{"related needs the record it starts from (For)"});
    return withErrors(std::move(op.Errors()));
  }
  const RecordType& ownerMeta = *owner_.meta;
  std::uint64_t ownerId = ownerMeta.Id(*owner_.record);
  std::vector<Value> params;
  std::string text;
  std::vector<CellKind> kinds = meta.cellKinds;
  auto invalid = [&] {
    op.Fail(Error{fmt::format("invalid association [{}]", relationName)});
    return withErrors(std::move(op.Errors()));
  };

  const RelationType* relation =
      relationName.empty() ? nullptr : ownerMeta.FindRelation(relationName);
  if (!relationName.empty() && (relation == nullptr || relation->Target().table != meta.table)) {
    return invalid();
  }
  // As when loading: a key of 0 (an owner not stored yet, a belongs-to not set) ties
  // the owner to no row, not to the rows that point at nobody.
  std::uint64_t key = ownerId;
  if (relation == nullptr) {
    std::string column = reflect::SnakeCase(ownerMeta.typeName) + "_id";
    if (meta.FindColumn(column) == nullptr) return invalid();
    text = selectFrom(meta) + " WHERE " + sql::Column(meta.table, column) + " = ?";
  } else {
    const Relation& r = relation->relation;
    switch (r.kind) {
      case RelationKind::HasMany:
        text = selectFrom(meta) + " WHERE " + sql::Column(meta.table, r.key) + " = ?";
        break;
      case RelationKind::BelongsTo: {
        const ColumnType* ownerKey = ownerMeta.FindColumn(r.key);
        if (ownerKey == nullptr) return invalid();
        key = sql::UnsignedOf(ownerKey->Get(*owner_.record));
        text = selectFrom(meta) + " WHERE " + sql::Column(meta.table, "id") + " = ?";
        break;
      }
      case RelationKind::ManyToMany:
        text = selectFrom(meta) + " INNER JOIN " + sql::Quote(r.joinTable) + " ON " +
               sql::Column(r.joinTable, r.otherColumn) + " = " + sql::Column(meta.table, "id") +
               " WHERE " + sql::Column(r.joinTable, r.ownerColumn) + " = ?";
        break;
    }
  }
  if (key == 0) return withErrors({});
  params.emplace_back(key);
  text += " AND " + sql::Conditions(meta, 0, where_, params, deleted_);
  readList(op, meta, target, text, params, kinds, preload_);
  return withErrors(std::move(op.Errors()));
}

}  // namespace zeltra::store
