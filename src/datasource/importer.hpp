// What a source of imported rows offers to the code that turns rows into records.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "datasource/error.hpp"
#include "platform/store/db.hpp"

namespace zeltra::datasource {

// One imported record: field name to text.
using Row = std::map<std::string, std::string>;

// A source of rows.
class Importer {
 public:
  virtual ~Importer() = default;

  // The rows in source order; the same rows on every call.
  virtual const std::vector<Row>& Records() const = 0;
};

// A record type that can be built and stored from one row.
class Importable {
 public:
  virtual ~Importable() = default;

  // Builds one fresh record from row and stores it through db; an error names
  // what the row lacks.
  virtual Result<void> Create(const store::DB& db, const Row& row) = 0;
};

}  // namespace zeltra::datasource
