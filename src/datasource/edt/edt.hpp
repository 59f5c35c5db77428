// The CSV record source: rows from the CSV lists of the timetable tool, keyed
// through a mapping of header texts to field names.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datasource/error.hpp"
#include "datasource/importer.hpp"

namespace zeltra::datasource::edt {

// Header text to field name, e.g. {"NOME": "name", "COGNOME": "surname"}.
using FieldMapping = std::map<std::string, std::string>;

// Rows built once from a whole CSV text.
class EDT : public Importer {
 public:
  explicit EDT(std::vector<Row> records) : records_(std::move(records)) {}

  const std::vector<Row>& Records() const override { return records_; }

 private:
  std::vector<Row> records_;
};

// Parses all of data, then makes one row per record after the header. A header
// cell's key is the field name that fields gives its exact text, when non-empty,
// and the text itself otherwise; when two cells give one key, the right one wins.
// Fails with the CSV reader's "line %d, column %d: %s" message, or when the text
// holds no record at all; a header alone gives no rows.
Result<EDT> NewImporter(std::string_view data, const FieldMapping& fields);

}  // namespace zeltra::datasource::edt
