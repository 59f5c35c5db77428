// A CSV reader: comma-separated records ending at line feeds, quoted fields with
// doubled quotes, and exact error positions for the faults it rejects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace zeltra::csv {

inline constexpr std::string_view kErrFieldCount = "wrong number of fields in line";
inline constexpr std::string_view kErrBareQuote = "bare \" in non-quoted-field";
inline constexpr std::string_view kErrQuote = "extraneous \" in field";
// The ErrorCode::kTooLarge errors of a dialect's limits.
inline constexpr std::string_view kErrTooManyRecords = "more records than wanted";
inline constexpr std::string_view kErrTooManyFields = "more fields than wanted";

// What stopped a reading with an ErrorCode::kTooLarge error, for a caller that
// answers each limit in its own words: every such error has the same code.
enum class Limit {
  kNone,     // no limit: the reading succeeded, or failed on a fault
  kText,     // a text of 4 GiB or more
  kRecords,  // Dialect::maxRecords
  kFields,   // Dialect::maxFields
};

using Record = std::vector<std::string>;

// How a file departs from the rules below, as spreadsheet programs write them.
struct Dialect {
  char separator = ',';
  // A carriage return not followed by a line feed ends a line too (and, inside a
  // quoted field, becomes a line feed), as in files of older spreadsheets.
  bool loneCarriageReturnEndsLine = false;
  // Reading stops at a record beyond this many, or at a record that takes the fields
  // of all records beyond the other limit, with an ErrorCode::kTooLarge error
  // (kErrTooManyRecords, kErrTooManyFields), so that a huge file costs no more than
  // what a caller takes.
  std::size_t maxRecords = std::numeric_limits<std::size_t>::max();
  std::size_t maxFields = std::numeric_limits<std::size_t>::max();
};

// The records of a text, kept compactly: the texts of all fields one after the other
// in one buffer with where each ends, and the line on which each record begins,
// counted as fault messages count. Every record has Width() fields.
class Table {
 public:
  std::size_t Records() const { return lines_.size(); }
  std::size_t Width() const { return width_; }
  std::string_view Field(std::size_t record, std::size_t field) const {
    const std::size_t at = record * width_ + field;
    const std::size_t begin = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(text_).substr(begin, ends_[at] - begin);
  }
  std::int64_t Line(std::size_t record) const { return lines_[record]; }
  // A copy of one record's fields.
  Record At(std::size_t record) const;

 private:
  friend class Reader;
  std::string text_;
  std::vector<std::uint32_t> ends_;
  std::vector<std::uint32_t> lines_;
  std::size_t width_ = 0;
};

// Reads every record of a whole text, or stops at the first fault.
//
// Fields are separated by commas and records end at a line feed (a carriage return
// right before it is dropped; elsewhere it is an ordinary character). A field that
// begins with a double quote runs to the next lone quote, may hold commas and line
// breaks, and "" inside it stands for one quote; only a comma or the record's end
// may follow it. A quote inside any other field is an error. Spaces belong to the
// field. Empty lines are skipped. Every record must have as many fields as the
// first. Each byte that is not part of well-formed UTF-8 becomes U+FFFD.
//
// A fault is an ErrorCode::kInvalid error "line %d, column %d: %s" with one of the
// kErr texts. Error lines count line feeds from 1. The column is the position, in characters,
// of the offending character in its line; for a quoted field still open at the end
// of the text it is the position just past the last character; for a wrong field
// count it is 0 and the line is the record's first.
zeltra::Result<std::vector<Record>> ReadAll(std::string_view text);
// The same with the separator and line ends of `dialect`, kept compactly, with the
// records' lines. A text of 4 GiB or more is refused (ErrorCode::kTooLarge). With
// `passed`, it is set to the limit that stopped the reading, kNone if none did.
zeltra::Result<Table> Read(std::string_view text, const Dialect& dialect, Limit* passed = nullptr);

}  // namespace zeltra::csv
