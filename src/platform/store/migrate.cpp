// Schema operations: run statement, drop tables and migrate.
#include "detail/operation.hpp"

namespace zeltra::store {
namespace {

bool exists(Operation& op, const std::string& text, const std::vector<Value>& params, bool& found) {
  found = false;
  return op.Run(text, params, {CellKind::Signed},
                [&](const std::vector<Cell>& cells) { found = cells[0].integer > 0; });
}

bool tableExists(Operation& op, const std::string& table, bool& found) {
  return exists(op,
                "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                "AND table_name = ?",
                {Value(table)}, found);
}

bool columnExists(Operation& op, const std::string& table, const std::string& column, bool& found) {
  return exists(op,
                "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() "
                "AND table_name = ? AND column_name = ?",
                {Value(table), Value(column)}, found);
}

bool indexExists(Operation& op, const std::string& table, const std::string& index, bool& found) {
  return exists(op,
                "SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = "
                "DATABASE() AND table_name = ? AND index_name = ?",
                {Value(table), Value(index)}, found);
}

bool createJoinTables(Operation& op, const RecordType& meta) {
  for (const auto& each : meta.relations) {
    const RelationType& relation = *each;
    const Relation& r = relation.relation;
    if (r.kind != RelationKind::ManyToMany) continue;
    bool found = false;
    if (!tableExists(op, std::string(r.joinTable), found)) return false;
    if (found) continue;
    std::string text = fmt::format(
        "CREATE TABLE IF NOT EXISTS {0} ({1} int unsigned, {2} int unsigned, PRIMARY KEY ({1}, "
        "{2}))",
        sql::Quote(r.joinTable), sql::Quote(r.ownerColumn), sql::Quote(r.otherColumn));
    if (!op.RunText(text)) return false;
  }
  return true;
}

bool createDeletedAtIndex(Operation& op, const RecordType& meta) {
  std::string index = "idx_" + meta.table + "_deleted_at";
  bool found = false;
  if (!indexExists(op, meta.table, index, found)) return false;
  if (found) return true;
  return op.RunText(fmt::format("CREATE INDEX IF NOT EXISTS {} ON {}({})", sql::Quote(index),
                                sql::Quote(meta.table), sql::Quote("deleted_at")));
}

// Each statement that makes something says IF NOT EXISTS: another instance starting
// at the same moment may have made it between our look and our statement.
bool migrateOne(Operation& op, const RecordType& meta) {
  bool found = false;
  if (!tableExists(op, meta.table, found)) return false;
  if (!found) {
    if (!createJoinTables(op, meta)) return false;
    std::string columns;
    for (const auto& column : meta.columns) {
      columns += sql::Quote(column->name) + " " + column->sqlType + ", ";
    }
    std::string text = "CREATE TABLE IF NOT EXISTS " + sql::Quote(meta.table) + " (" + columns +
                       "PRIMARY KEY (" + sql::Quote("id") + "))";
    if (!op.RunText(text)) return false;
    return createDeletedAtIndex(op, meta);
  }
  for (const auto& column : meta.columns) {
    bool has = false;
    if (!columnExists(op, meta.table, column->name, has)) return false;
    if (has) continue;
    if (!op.RunText("ALTER TABLE " + sql::Quote(meta.table) + " ADD COLUMN IF NOT EXISTS " +
                    sql::Quote(column->name) + " " + column->sqlType)) {
      return false;
    }
  }
  if (!createJoinTables(op, meta)) return false;
  return createDeletedAtIndex(op, meta);
}

}  // namespace

DB DB::exec(std::string_view statement, std::vector<Value> params) const {
  Operation op(*this);
  std::string text(statement);
  if (params.empty()) {
    op.RunText(text);
  } else {
    op.Run(text, params);
  }
  return withErrors(std::move(op.Errors()));
}

DB DB::dropTables(const std::vector<const RecordType*>& metas) const {
  Operation op(*this);
  for (const RecordType* meta : metas) {
    bool found = false;
    if (!tableExists(op, meta->table, found) || !found) continue;
    op.RunText("DROP TABLE " + sql::Quote(meta->table));
  }
  return withErrors(std::move(op.Errors()));
}

DB DB::migrate(const std::vector<const RecordType*>& metas) const {
  Operation op(*this);
  for (const RecordType* meta : metas) {
    if (!migrateOne(op, *meta)) break;
  }
  return withErrors(std::move(op.Errors()));
}

}  // namespace zeltra::store
