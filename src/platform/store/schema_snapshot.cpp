/*
 * Loads the tables, columns and indexes of the current database from information_schema into one
 * map, so that later questions about the schema need no query. Read comes first, and within it the
 * tables come first, because column and index rows are kept only for tables already in the map.
 * The lookups answer from the map alone. The methods for a created table, an added column, a new
 * index or a converted table run no SQL: the caller uses them to keep the map in step with its own
 * statements.
 */
#include "detail/schema_snapshot.hpp"

#include <algorithm>
#include <cctype>

namespace zeltra::store {
namespace {

std::string textOf(const Cell& cell) {
  return cell.null ? std::string() : std::string(cell.text);
}

}  // namespace

// Letter case is ignored, so "PRIMARY" and "primary" count as the same name.
bool SchemaSnapshot::CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values, which bytes above 127 have where char is signed.
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool SchemaSnapshot::Read(Operation& op, std::string_view charset) {
  tables_.clear();
  // The underscore keeps a longer charset name from matching: "utf8_" is no prefix of
  // "utf8mb4_bin".
  std::string collationPrefix = std::string(charset) + "_";
  // A view has no collation; its columns may still hold foreign text.
  bool read = op.Run(
      "SELECT table_name, table_collation FROM information_schema.tables WHERE table_schema = "
      "DATABASE()",
      {}, {CellKind::Text, CellKind::Text}, [&](const std::vector<Cell>& cells) {
        Table& table = tables_[textOf(cells[0])];
        table.foreignText = !cells[1].null && !cells[1].text.starts_with(collationPrefix);
      });
  // After a failure the map is empty or partly filled, so its answers cannot be relied on.
  if (!read) return false;
  // A table made between two of these reads is left out: the statements that make
  // something say IF NOT EXISTS.
  read = op.Run(
      "SELECT table_name, column_name, character_set_name FROM information_schema.columns WHERE "
      "table_schema = DATABASE()",
      {}, {CellKind::Text, CellKind::Text, CellKind::Text}, [&](const std::vector<Cell>& cells) {
        auto table = tables_.find(textOf(cells[0]));
        if (table == tables_.end()) return;
        table->second.columns.insert(textOf(cells[1]));
        // One text column in another charset marks the whole table; a column without text has a
        // null charset and is passed over.
        if (!cells[2].null && cells[2].text != charset) table->second.foreignText = true;
      });
  if (!read) return false;
  return op.Run(
      "SELECT DISTINCT table_name, index_name FROM information_schema.statistics WHERE "
      "table_schema = DATABASE()",
      {}, {CellKind::Text, CellKind::Text}, [&](const std::vector<Cell>& cells) {
        auto table = tables_.find(textOf(cells[0]));
        if (table != tables_.end()) table->second.indexes.insert(textOf(cells[1]));
      });
}

bool SchemaSnapshot::HasTable(const std::string& table) const {
  return tables_.contains(table);
}

bool SchemaSnapshot::HasColumn(const std::string& table, const std::string& column) const {
  auto found = tables_.find(table);
  return found != tables_.end() && found->second.columns.contains(column);
}

bool SchemaSnapshot::HasIndex(const std::string& table, const std::string& index) const {
  auto found = tables_.find(table);
  return found != tables_.end() && found->second.indexes.contains(index);
}

bool SchemaSnapshot::HoldsForeignText(const std::string& table) const {
  auto found = tables_.find(table);
  return found != tables_.end() && found->second.foreignText;
}

void SchemaSnapshot::TableCreated(const std::string& table,
                                  const std::vector<std::string>& columns) {
  Table& created = tables_[table];
  created.foreignText = false;
  created.columns.insert(columns.begin(), columns.end());
  created.indexes.insert("PRIMARY");  // every table the migration makes has its key
}

// A table not yet in the map is entered by this, and HasTable then finds it.
void SchemaSnapshot::ColumnAdded(const std::string& table, const std::string& column) {
  tables_[table].columns.insert(column);
}

void SchemaSnapshot::IndexCreated(const std::string& table, const std::string& index) {
  tables_[table].indexes.insert(index);
}

void SchemaSnapshot::TableConverted(const std::string& table) {
  tables_[table].foreignText = false;
}

}  // namespace zeltra::store
