// A CSV reader: comma-separated records ending at line feeds, quoted fields with
// doubled quotes, and exact error positions for the faults it rejects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace zeltra::csv {

inline constexpr std::string_view kErrFieldCount = "wrong number of fields in line";
inline constexpr std::string_view kErrBareQuote = "bare \" in non-quoted-field";
inline constexpr std::string_view kErrQuote = "extraneous \" in field";

using Record = std::vector<std::string>;
using Result = zeltra::Result<std::vector<Record>>;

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
Result ReadAll(std::string_view text);

}  // namespace zeltra::csv
