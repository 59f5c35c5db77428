#include "datasource/edt/edt.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/csv/csv.hpp"
#include "platform/csv/writer.hpp"
#include "platform/unicode/windows1252.hpp"

namespace zeltra::datasource::edt {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ";" when the first line, outside quotes, has a semicolon and no comma.
char separatorOf(std::string_view text) {
  bool quoted = false, semicolon = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') return ',';
    if (c == ';') semicolon = true;
  }
  return semicolon ? ';' : ',';
}

// A cell that the exports guarded against spreadsheets ("'" before a text that a
// spreadsheet would run as a formula) reads back as the text it guards.
void unguard(std::string& cell) {
  if (cell.size() > 1 && cell.front() == '\'' &&
      csv::LooksLikeFormula(std::string_view(cell).substr(1))) {
    cell.erase(0, 1);
  }
}

}  // namespace

Result<EDT> NewImporter(std::string_view data, const FieldMapping& fields, const Limits& limits) {
  if (data.size() > limits.maxBytes) {
    return Error(ErrorCode::kTooLarge,
                 fmt::format("the file has {} bytes, more than the {} an import reads", data.size(),
                             limits.maxBytes));
  }
  if (data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
  FileFormat format;
  std::string transcoded;
  if (!unicode::IsUTF8(data)) {
    transcoded = unicode::FromWindows1252(data);
    data = transcoded;
    format.encoding = FileFormat::kWindows1252;
  }
  // Empty lines before the header do not make it.
  format.separator =
      separatorOf(data.substr(std::min(data.find_first_not_of("\r\n"), data.size())));

  csv::Dialect dialect{format.separator, true};
  dialect.maxRecords = limits.maxRows + 1;  // and the header
  dialect.maxFields = limits.maxCells;
  auto parsed = csv::Read(data, dialect);
  if (parsed.has_error() && parsed.error().code == ErrorCode::kTooLarge) {
    return Error(ErrorCode::kTooLarge,
                 parsed.error().message == csv::kErrTooManyFields
                     ? fmt::format("the file has more than {} cells, the most an import reads",
                                   limits.maxCells)
                     : fmt::format("the file has more than {} rows, the most an import reads",
                                   limits.maxRows));
  }
  if (parsed.has_error()) return Error(ErrorCode::kInvalid, parsed.error().message);
  std::vector<csv::Record>& records = parsed->records;
  if (records.empty()) return Error(ErrorCode::kInvalid, "no header: the file holds no record");
  if (records.size() == 1) {
    return Error(ErrorCode::kInvalid, "no rows: the file holds its header row only");
  }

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
    for (std::size_t i = 0; i < keys.size(); ++i) {
      unguard(records[r][i]);
      row[keys[i]] = std::move(records[r][i]);
    }
    rows.push_back(std::move(row));
  }
  std::vector<std::int64_t> lines(parsed->lines.begin() + 1, parsed->lines.end());
  return EDT(std::move(rows), std::move(records.front()), std::move(keys), std::move(lines),
             format);
}

}  // namespace zeltra::datasource::edt
