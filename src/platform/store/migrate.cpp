// Schema operations: run statement, drop tables and migrate.
#include "detail/operation.hpp"

namespace zeltra::store {
namespace {

// Every table is utf8mb4 with the Unicode collation, whatever the server's or the
// database's default: a name in any script fits, on a latin1 server as on any other.
// utf8mb4_unicode_ci exists on every MySQL and MariaDB server, compares without
// regard to case, and holds "ł" apart from "l" while "é" matches "e".
constexpr std::string_view kCharset = "utf8mb4";
constexpr std::string_view kCollation = "utf8mb4_unicode_ci";

std::string tableOptions() {
  return fmt::format(" DEFAULT CHARSET={} COLLATE={}", kCharset, kCollation);
}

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

// True when the table or one of its columns keeps text in another character set: a
// table made by an earlier version on the server's latin1, say.
bool needsConversion(Operation& op, const std::string& table, bool& found) {
  return exists(op,
                "SELECT COUNT(*) FROM information_schema.tables t WHERE t.table_schema = "
                "DATABASE() AND t.table_name = ? AND (t.table_collation NOT LIKE 'utf8mb4\\_%' "
                "OR EXISTS (SELECT 1 FROM information_schema.columns c WHERE c.table_schema = "
                "t.table_schema AND c.table_name = t.table_name AND c.character_set_name <> ?))",
                {Value(table), Value(std::string(kCharset))}, found);
}

// Converts the text of an existing table to utf8mb4, which holds every character
// the old set held; column types and lengths stay (a varchar counts characters).
bool convertTable(Operation& op, const std::string& table) {
  bool convert = false;
  if (!needsConversion(op, table, convert)) return false;
  if (!convert) return true;
  return op.RunText(fmt::format("ALTER TABLE {} CONVERT TO CHARACTER SET {} COLLATE {}",
                                sql::Quote(table), kCharset, kCollation));
}

bool createJoinTables(Operation& op, const RecordType& meta) {
  for (const auto& each : meta.relations) {
    const RelationType& relation = *each;
    const Relation& r = relation.relation;
    if (r.kind != RelationKind::ManyToMany) continue;
    bool found = false;
    std::string table(r.joinTable);
    if (!tableExists(op, table, found)) return false;
    if (found) {
      if (!convertTable(op, table)) return false;
      continue;
    }
    std::string text = fmt::format(
        "CREATE TABLE IF NOT EXISTS {0} ({1} int unsigned, {2} int unsigned, PRIMARY KEY "
        "({1}, {2})){3}",
        sql::Quote(r.joinTable), sql::Quote(r.ownerColumn), sql::Quote(r.otherColumn),
        tableOptions());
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
                       "PRIMARY KEY (" + sql::Quote("id") + "))" + tableOptions();
    if (!op.RunText(text)) return false;
    return createDeletedAtIndex(op, meta);
  }
  if (!convertTable(op, meta.table)) return false;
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
