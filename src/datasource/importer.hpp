// What a source of imported rows offers to the code that turns rows into records.
#pragma once

#include <map>
#include <string>
#include <vector>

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

}  // namespace zeltra::datasource
