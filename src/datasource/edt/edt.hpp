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

#include "datasource/error.hpp"
#include "datasource/importer.hpp"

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

// Rows built once from a whole CSV text, with the file's header and the line on
// which each row begins.
class EDT : public Importer {
 public:
  // Rows made elsewhere, without a file: no header, no lines.
  explicit EDT(std::vector<Row> records) : records_(std::move(records)) {}
  EDT(std::vector<Row> records, std::vector<std::string> header, std::vector<std::string> keys,
      std::vector<std::int64_t> lines, FileFormat format)
      : records_(std::move(records)),
        header_(std::move(header)),
        keys_(std::move(keys)),
        lines_(std::move(lines)),
        format_(format) {}

  const std::vector<Row>& Records() const override { return records_; }
  // The header's cells as the file has them, and the row key each gives.
  const std::vector<std::string>& Header() const { return header_; }
  const std::vector<std::string>& Keys() const { return keys_; }
  // The file's line of each row, as the CSV reader counts lines.
  const std::vector<std::int64_t>& Lines() const { return lines_; }
  const FileFormat& Format() const { return format_; }

 private:
  std::vector<Row> records_;
  std::vector<std::string> header_;
  std::vector<std::string> keys_;
  std::vector<std::int64_t> lines_;
  FileFormat format_;
};

// Parses all of data, then makes one row per record after the header. A header
// cell's key is the field name that fields gives its exact text, when non-empty,
// and the text itself otherwise; when two cells give one key, the right one wins.
//
// The file is read as spreadsheet programs save lists: a UTF-8 byte-order mark at
// the start is dropped; a text that is not well-formed UTF-8 is read as
// Windows-1252; a carriage return alone ends a line as a line feed or CRLF does;
// and the separator is ";" when the header line has a semicolon and no comma
// outside quotes, else ",". A cell as the exports guard it against spreadsheets, a
// "'" before a text that a spreadsheet would run as a formula, reads as that text.
//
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
