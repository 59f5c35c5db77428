// A CSV writer, the counterpart of the reader: RFC 4180 records that ReadAll, a
// spreadsheet and Python's csv module read back field for field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeltra::csv {

// Appends records to a text. Fields are separated by commas (or the separator given)
// and each record ends in CRLF. A field is quoted, with each quote doubled, when it
// holds the separator, a quote, a line feed or a carriage return, when it begins or
// ends with a space, or when it is the only field of its record and empty (which
// would be an empty line).
//
// Text fields come from people, so one that a spreadsheet would run as a formula
// (beginning with '=', '+', '-', '@', a tab or a carriage return) is written with a
// single quote before it, and quoted: "=1+1" becomes "'=1+1". Number fields are the
// program's own and go as they are, a negative one too.
//
//   csv::Writer out(body);
//   out.Text("Name").Text("Hours").EndRecord();
//   out.Text(teacher.Name).Number(teacher.Hours).EndRecord();
class Writer {
 public:
  explicit Writer(std::string& out, char separator = ',') : out_(out), separator_(separator) {}

  Writer& Text(std::string_view field);
  Writer& Number(std::int64_t field);
  void EndRecord();

 private:
  void separate();

  std::string& out_;
  const char separator_;
  std::size_t fields_ = 0;          // fields of the record being written
  std::size_t lastFieldStart_ = 0;  // where the last field begins in out_
};

// True when a spreadsheet would take a text beginning so for a formula.
bool LooksLikeFormula(std::string_view field);

}  // namespace zeltra::csv
