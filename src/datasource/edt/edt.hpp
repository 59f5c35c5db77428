// The CSV record source: rows from the CSV lists of the timetable tool, keyed
// through a mapping of header texts to field names, read as spreadsheet programs
// save such lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datasource/importer.hpp"
#include "platform/csv/csv.hpp"
#include "platform/error/error.hpp"

namespace zeltra::datasource::edt {

// Header text to field name, e.g. {"NOME": "name", "COGNOME": "surname"}.
using FieldMapping = std::map<std::string, std::string>;

// How the file's bytes were read.
struct FileFormat {
  std::string_view encoding = kUTF8;  // kUTF8 or kWindows1252
  char separator = ',';
  static constexpr std::string_view kUTF8 = "UTF-8";
  static constexpr std::string_view kWindows1252 = "Windows-1252";
};

// Rows built once from a whole CSV text, kept as the CSV reader keeps them (the
// header once, the cells in one buffer), with the file's header and the line on
// which each row begins.
class EDT : public Importer {
 public:
  EDT(csv::Table table, std::vector<std::string> keys, FileFormat format);

  std::size_t Size() const override { return table_.Records() - 1; }
  // A cell as the exports guard it against spreadsheets, a "'" before a text that a
  // spreadsheet would run as a formula, reads as that text.
  std::optional<std::string_view> Cell(std::size_t index, std::string_view key) const override;

  // The header's cells as the file has them, and the row key each gives.
  const std::vector<std::string>& Header() const { return header_; }
  const std::vector<std::string>& Keys() const { return keys_; }
  // The column whose cells the rows give under `key` (the rightmost of that key), or
  // nothing when the header gives no cell that key.
  std::optional<std::size_t> Column(std::string_view key) const;
  // The file's line of row `index`, as the CSV reader counts lines.
  std::int64_t Line(std::size_t index) const { return table_.Line(index + 1); }
  const FileFormat& Format() const { return format_; }

 private:
  csv::Table table_;  // the header is its first record
  std::vector<std::string> header_;
  std::vector<std::string> keys_;
  std::map<std::string, std::size_t, std::less<>> columnOf_;  // key to its rightmost column
  FileFormat format_;
};

// What a caller takes at most: a larger file fails with ErrorCode::kTooLarge before
// it is read, one with more rows or cells as soon as it is read past them.
struct Limits {
  std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
  std::size_t maxRows = std::numeric_limits<std::size_t>::max() - 1;
  std::size_t maxCells = std::numeric_limits<std::size_t>::max();
};

// Fails with the CSV reader's "line %d, column %d: %s" message, when the text holds
// no record at all, or when it holds its header alone; and beyond `limits` with
// ErrorCode::kTooLarge: "the file has N bytes, more than the M an import reads", "the
// file has more than N rows, the most an import reads", and the same of cells.
Result<EDT> NewImporter(std::string_view data, const FieldMapping& fields,
                        const Limits& limits = {});

}  // namespace zeltra::datasource::edt
