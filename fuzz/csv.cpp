// The CSV reader on any text. Whatever it reads must be rectangular, valid UTF-8 and
// read back the same once written out again (but for CR LF in fields); whatever it refuses must say
// where and why in one of its three texts.
#include "platform/csv/csv.hpp"

#include <string>
#include <string_view>

#include "check.hpp"

namespace {

using namespace zeltra;

// Every field quoted, so that commas, quotes and line breaks survive.
std::string write(const std::vector<csv::Record>& records) {
  std::string out;
  for (const csv::Record& record : records) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      for (char c : record[i]) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

// A line break inside a quoted field reads as a line feed, whether it was written as
// CR LF or LF: a field's CR LF comes back as LF, the one change a round trip makes.
csv::Record normalizedBreaks(csv::Record record) {
  for (std::string& field : record) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') continue;
      out += field[i];
    }
    field = std::move(out);
  }
  return record;
}

bool isFaultText(std::string_view message) {
  // "line %d, column %d: %s"
  auto digits = [&](std::string_view prefix) {
    if (!message.starts_with(prefix)) return false;
    message.remove_prefix(prefix.size());
    std::size_t n = 0;
    while (n < message.size() && message[n] >= '0' && message[n] <= '9') ++n;
    if (n == 0 || (n > 1 && message[0] == '0')) return false;
    message.remove_prefix(n);
    return true;
  };
  if (!digits("line ") || !digits(", column ") || !message.starts_with(": ")) return false;
  message.remove_prefix(2);
  return message == csv::kErrFieldCount || message == csv::kErrBareQuote ||
         message == csv::kErrQuote;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::Check;
  std::string_view text = fuzz::Text(data, size);
  auto read = csv::ReadAll(text);
  if (!read) {
    Check(read.error().code == ErrorCode::kInvalid, "a CSV fault is kInvalid");
    Check(isFaultText(read.error().message), "a CSV fault names line, column and cause",
          read.error().message);
    return 0;
  }
  const std::vector<csv::Record>& records = *read;
  for (const csv::Record& record : records) {
    Check(!record.empty(), "a record has a field");
    Check(record.size() == records.front().size(), "every record has as many fields as the first");
    for (const std::string& field : record) Check(fuzz::IsUTF8(field), "fields are UTF-8", field);
  }
  std::string written = write(records);
  auto again = csv::ReadAll(written);
  Check(bool(again), "written records read back", again ? "" : again.error().message);
  Check(again->size() == records.size(), "written records read back as many", written);
  for (std::size_t i = 0; i < records.size(); ++i) {
    Check((*again)[i] == normalizedBreaks(records[i]), "written records read back the same",
          written);
  }
  return 0;
}
