#include "datasource/edt/edt.hpp"

#include "platform/csv/csv.hpp"

namespace zeltra::datasource::edt {

Result<EDT> NewImporter(std::string_view data, const FieldMapping& fields) {
  csv::Result parsed = csv::ReadAll(data);
  if (parsed.has_error()) return Error(ErrorCode::kInvalid, parsed.error().message);
  std::vector<csv::Record>& records = *parsed;
  if (records.empty()) return Error(ErrorCode::kInvalid, "no header: the file holds no record");

  std::vector<std::string> keys;
  keys.reserve(records.front().size());
  for (const std::string& cell : records.front()) {
    const auto mapped = fields.find(cell);
    keys.push_back(mapped != fields.end() && !mapped->second.empty() ? mapped->second : cell);
  }

  std::vector<Row> rows;
  rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    Row row;
    // Left to right, so that the rightmost cell of a repeated key stays.
    for (std::size_t i = 0; i < keys.size(); ++i) row[keys[i]] = std::move(records[r][i]);
    rows.push_back(std::move(row));
  }
  return EDT(std::move(rows));
}

}  // namespace zeltra::datasource::edt
