/*
 * Turns the bytes of a CSV file into rows that are looked up by field name. NewImporter checks the
 * size, settles encoding and separator, parses the text and maps the header to keys, in that
 * order, since each step reads what the one before it left. The EDT it builds owns the parsed
 * table, and Cell finds a key's column and reads the text from there. Record 0 of the table is the
 * header, so row n of the source is record n + 1.
 */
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
  // A doubled quote inside a quoted cell flips the flag twice and so leaves it as it was. A comma
  // decides at once, even after a semicolon: "a;b,c" gives ','.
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

}  // namespace

Result<EDT> NewImporter(std::string_view data, const FieldMapping& fields, const Limits& limits) {
  if (data.size() > limits.maxBytes) {
    return Error(ErrorCode::kTooLarge,
                 fmt::format("the file has {} bytes, more than the {} an import reads", data.size(),
                             limits.maxBytes));
  }
  // Left in place, the mark would become part of the first header cell, which would then match no
  // entry of the mapping.
  if (data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
  FileFormat format;
  // Declared outside the branch because data becomes a view of it and is still read by the parser
  // below.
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
  // The default maxRows is one below the type's maximum so that this sum does not wrap to 0; a
  // caller's own value must stay below that maximum too.
  dialect.maxRecords = limits.maxRows + 1;  // and the header
  dialect.maxFields = limits.maxCells;
  csv::Limit passed = csv::Limit::kNone;
  auto parsed = csv::Read(data, dialect, &passed);
  if (parsed.has_error() && parsed.error().code == ErrorCode::kTooLarge) {
    return Error(ErrorCode::kTooLarge,
                 passed == csv::Limit::kFields
                     ? fmt::format("the file has more than {} cells, the most an import reads",
                                   limits.maxCells)
                     : fmt::format("the file has more than {} rows, the most an import reads",
                                   limits.maxRows));
  }
  if (parsed.has_error()) return Error(ErrorCode::kInvalid, parsed.error().message);
  csv::Table& table = *parsed;
  if (table.Records() == 0)
    return Error(ErrorCode::kInvalid, "no header: the file holds no record");
  // From here on there is at least one row, so Size(), the record count less one, cannot wrap.
  if (table.Records() == 1) {
    return Error(ErrorCode::kInvalid, "no rows: the file holds its header row only");
  }
  std::vector<std::string> keys;
  keys.reserve(table.Width());
  for (std::size_t i = 0; i < table.Width(); ++i) {
    const std::string cell(table.Field(0, i));
    const auto mapped = fields.find(cell);
    // A header text that is unmapped, or mapped to an empty name, serves as its own key: with NOME
    // mapped to "name", the header NOME, Sede gives the keys "name" and "Sede".
    keys.push_back(mapped != fields.end() && !mapped->second.empty() ? mapped->second : cell);
  }
  return EDT(std::move(table), std::move(keys), format);
}

EDT::EDT(csv::Table table, std::vector<std::string> keys, FileFormat format)
    : table_(std::move(table)), keys_(std::move(keys)), format_(format) {
  // Reads table_, not the parameter, which has been moved from by now.
  header_ = table_.At(0);
  // Left to right, so that the rightmost cell of a repeated key stays.
  for (std::size_t i = 0; i < keys_.size(); ++i) columnOf_[keys_[i]] = i;
}

std::optional<std::size_t> EDT::Column(std::string_view key) const {
  auto column = columnOf_.find(key);
  if (column == columnOf_.end()) return std::nullopt;
  return column->second;
}

std::optional<std::string_view> EDT::Cell(std::size_t index, std::string_view key) const {
  const auto column = Column(key);
  if (!column) return std::nullopt;
  std::string_view cell = table_.Field(index + 1, *column);
  // Only the guard is dropped: "'=A1" reads as "=A1", while an apostrophe before ordinary text, or
  // one standing alone, is kept as data.
  if (cell.size() > 1 && cell.front() == '\'' && csv::LooksLikeFormula(cell.substr(1))) {
    cell.remove_prefix(1);
  }
  return cell;
}

}  // namespace zeltra::datasource::edt
