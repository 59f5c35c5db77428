// The tables, columns and indexes of the connection's database, read from
// information_schema in one query each, so that the migration decides what to make
// without a look-up per name. The migration reports what it changes, which keeps the
// snapshot right for the decisions after.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "operation.hpp"

namespace zeltra::store {

class SchemaSnapshot {
 public:
  // Reads the database's tables (with their collations), columns and indexes; a
  // table counts as holding foreign text when its collation or a column's character
  // set is not of `charset`. False when a query failed (the error is in `op`).
  bool Read(Operation& op, std::string_view charset);

  // Tables are named as the file system has them (case matters on Linux); columns
  // and indexes without regard to case, as the server compares them.
  bool HasTable(const std::string& table) const;
  bool HasColumn(const std::string& table, const std::string& column) const;
  bool HasIndex(const std::string& table, const std::string& index) const;
  bool HoldsForeignText(const std::string& table) const;

  // What the migration made or changed. A table it creates is in `charset`, and so
  // is a column it adds to one that is; one added to a table still in another set
  // leaves that table foreign.
  void TableCreated(const std::string& table, const std::vector<std::string>& columns);
  void ColumnAdded(const std::string& table, const std::string& column);
  void IndexCreated(const std::string& table, const std::string& index);
  void TableConverted(const std::string& table);

 private:
  struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct Table {
    bool foreignText = false;
    std::set<std::string, CaseInsensitiveLess> columns;
    std::set<std::string, CaseInsensitiveLess> indexes;
  };

  std::map<std::string, Table> tables_;
};

}  // namespace zeltra::store
