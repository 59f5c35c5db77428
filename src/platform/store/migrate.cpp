// Schema operations: run statement, drop tables and migrate.
#include "detail/operation.hpp"
#include "detail/schema_snapshot.hpp"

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

bool tableExists(Operation& op, const std::string& table, bool& found) {
  found = false;
  return op.Run(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
      "table_name = ?",
      {Value(table)}, {CellKind::Signed},
      [&](const std::vector<Cell>& cells) { found = cells[0].integer > 0; });
}

// One migration: the schema as read when it began, and what it has changed since.
class Migration {
 public:
  explicit Migration(Operation& op) : op_(op) {}

  bool Start() { return schema_.Read(op_, kCharset); }

  // Each statement that makes something says IF NOT EXISTS: another instance starting
  // at the same moment may have made it since the schema was read.
  bool Migrate(const RecordType& meta) {
    if (!schema_.HasTable(meta.table)) {
      if (!createJoinTables(meta)) return false;
      std::string columns;
      std::vector<std::string> names;
      for (const auto& column : meta.columns) {
        columns += sql::Quote(column->name) + " " + column->sqlType + ", ";
        names.push_back(column->name);
      }
      std::string text = "CREATE TABLE IF NOT EXISTS " + sql::Quote(meta.table) + " (" + columns +
                         "PRIMARY KEY (" + sql::Quote("id") + "))" + tableOptions();
      if (!op_.RunText(text)) return false;
      schema_.TableCreated(meta.table, names);
      return createDeletedAtIndex(meta);
    }
    if (!convertTable(meta.table)) return false;
    for (const auto& column : meta.columns) {
      if (schema_.HasColumn(meta.table, column->name)) continue;
      if (!op_.RunText("ALTER TABLE " + sql::Quote(meta.table) + " ADD COLUMN IF NOT EXISTS " +
                       sql::Quote(column->name) + " " + column->sqlType)) {
        return false;
      }
      schema_.ColumnAdded(meta.table, column->name);
    }
    if (!createJoinTables(meta)) return false;
    return createDeletedAtIndex(meta);
  }

 private:
  // Converts an existing table that keeps text in another character set (one an
  // earlier version made on the server's latin1, say) to utf8mb4, which holds every
  // character the old set held; column types and lengths stay (a varchar counts
  // characters).
  bool convertTable(const std::string& table) {
    if (!schema_.HoldsForeignText(table)) return true;
    if (!op_.RunText(fmt::format("ALTER TABLE {} CONVERT TO CHARACTER SET {} COLLATE {}",
                                 sql::Quote(table), kCharset, kCollation))) {
      return false;
    }
    schema_.TableConverted(table);
    return true;
  }

  bool createJoinTables(const RecordType& meta) {
    for (const auto& each : meta.relations) {
      const Relation& r = each->relation;
      if (r.kind != RelationKind::ManyToMany) continue;
      std::string table(r.joinTable);
      if (schema_.HasTable(table)) {
        if (!convertTable(table)) return false;
        continue;
      }
      std::string text = fmt::format(
          "CREATE TABLE IF NOT EXISTS {0} ({1} int unsigned, {2} int unsigned, PRIMARY KEY "
          "({1}, {2})){3}",
          sql::Quote(r.joinTable), sql::Quote(r.ownerColumn), sql::Quote(r.otherColumn),
          tableOptions());
      if (!op_.RunText(text)) return false;
      schema_.TableCreated(table, {std::string(r.ownerColumn), std::string(r.otherColumn)});
    }
    return true;
  }

  bool createDeletedAtIndex(const RecordType& meta) {
    std::string index = "idx_" + meta.table + "_deleted_at";
    if (schema_.HasIndex(meta.table, index)) return true;
    if (!op_.RunText(fmt::format("CREATE INDEX IF NOT EXISTS {} ON {}({})", sql::Quote(index),
                                 sql::Quote(meta.table), sql::Quote("deleted_at")))) {
      return false;
    }
    schema_.IndexCreated(meta.table, index);
    return true;
  }

  Operation& op_;
  SchemaSnapshot schema_;
};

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
  Migration migration(op);
  if (!migration.Start()) return withErrors(std::move(op.Errors()));
  for (const RecordType* meta : metas) {
    if (!migration.Migrate(*meta)) break;
  }
  return withErrors(std::move(op.Errors()));
}

}  // namespace zeltra::store
