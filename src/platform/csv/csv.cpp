#include "platform/csv/csv.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "platform/unicode/utf8.hpp"

namespace zeltra::csv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that end a run of plain field bytes: the ASCII ones with a meaning, and
// every non-ASCII byte, which must be checked as UTF-8.
constexpr std::array<bool, 256> stopTable(bool quoted) {
  std::array<bool, 256> table{};
  for (int b = 0x80; b < 256; ++b) table[b] = true;
  table['"'] = table['\n'] = table['\r'] = true;
  table[','] = !quoted;
  return table;
}
constexpr std::array<bool, 256> kUnquotedStop = stopTable(false);
constexpr std::array<bool, 256> kQuotedStop = stopTable(true);

Error fault(std::int64_t line, std::int64_t column, std::string_view text) {
  return Error{ErrorCode::kInvalid, fmt::format("line {}, column {}: {}", line, column, text)};
}

enum class FieldEnd { kComma, kRecord, kFault };

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result Run() {
    std::vector<Record> records;
    std::size_t fieldCount = 0;
    while (i_ < text_.size()) {
      if (at(i_) == '\n') {
        newLine(i_ + 1);
        continue;
      }
      if (at(i_) == '\r' && i_ + 1 < text_.size() && at(i_ + 1) == '\n') {
        newLine(i_ + 2);
        continue;
      }
      const std::int64_t recordLine = line_;
      Record record;
      record.reserve(fieldCount);
      if (!readRecord(record)) return fault_;
      if (records.empty()) {
        fieldCount = record.size();
      } else if (record.size() != fieldCount) {
        return fault(recordLine, 0, kErrFieldCount);
      }
      records.push_back(std::move(record));
    }
    return records;
  }

 private:
  unsigned char at(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

  void newLine(std::size_t next) {
    i_ = next;
    ++line_;
    lineStart_ = next;
  }

  void append(std::string& field, std::size_t from) const {
    field.append(text_.data() + from, i_ - from);
  }

  // At a non-ASCII byte: steps over a well-formed character, which stays in the
  // current run, or replaces one ill-formed byte and starts a new run after it.
  void stepNonASCII(std::string& field, std::size_t& runStart) {
    const unicode::Decoded d = unicode::DecodeUTF8(text_.substr(i_));
    if (d.size != 0) {
      i_ += d.size;
      return;
    }
    append(field, runStart);
    field.append(kReplacement);
    runStart = ++i_;
  }

  bool readRecord(Record& record) {
    for (;;) {
      std::string field;
      const FieldEnd end =
          i_ < text_.size() && at(i_) == '"' ? readQuoted(field) : readUnquoted(field);
      if (end == FieldEnd::kFault) return false;
      record.push_back(std::move(field));
      if (end == FieldEnd::kRecord) return true;
    }
  }

  FieldEnd readUnquoted(std::string& field) {
    const std::size_t n = text_.size();
    std::size_t runStart = i_;
    for (;;) {
      while (i_ < n && !kUnquotedStop[at(i_)]) ++i_;
      if (i_ == n) {
        append(field, runStart);
        return FieldEnd::kRecord;
      }
      switch (at(i_)) {
        case ',':
          append(field, runStart);
          ++i_;
          return FieldEnd::kComma;
        case '\n':
          append(field, runStart);
          newLine(i_ + 1);
          return FieldEnd::kRecord;
        case '\r':
          if (i_ + 1 < n && at(i_ + 1) == '\n') {
            append(field, runStart);
            newLine(i_ + 2);
            return FieldEnd::kRecord;
          }
          ++i_;
          break;
        case '"':
          fault_ = faultAt(i_, kErrBareQuote);
          return FieldEnd::kFault;
        default:
          stepNonASCII(field, runStart);
      }
    }
  }

  // At the opening quote.
  FieldEnd readQuoted(std::string& field) {
    const std::size_t n = text_.size();
    std::size_t runStart = ++i_;
    for (;;) {
      while (i_ < n && !kQuotedStop[at(i_)]) ++i_;
      if (i_ == n) {
        fault_ = faultAt(n, kErrQuote);
        return FieldEnd::kFault;
      }
      const unsigned char c = at(i_);
      if (c == '"') {
        append(field, runStart);
        if (i_ + 1 < n && at(i_ + 1) == '"') {
          field.push_back('"');
          runStart = i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      if (c == '\n') {
        // The line feed stays in the field; the run goes on.
        ++line_;
        lineStart_ = ++i_;
      } else if (c == '\r') {
        if (i_ + 1 < n && at(i_ + 1) == '\n') {
          append(field, runStart);
          runStart = ++i_;  // drop the carriage return, keep the line feed
        } else {
          ++i_;
        }
      } else {
        stepNonASCII(field, runStart);
      }
    }
    // After the closing quote.
    if (i_ == n) return FieldEnd::kRecord;
    const unsigned char c = at(i_);
    if (c == ',') {
      ++i_;
      return FieldEnd::kComma;
    }
    if (c == '\n') {
      newLine(i_ + 1);
      return FieldEnd::kRecord;
    }
    if (c == '\r' && i_ + 1 < n && at(i_ + 1) == '\n') {
      newLine(i_ + 2);
      return FieldEnd::kRecord;
    }
    fault_ = faultAt(i_, kErrQuote);
    return FieldEnd::kFault;
  }

  // Counted only when a fault is found, so the common path never tracks columns.
  Error faultAt(std::size_t offset, std::string_view text) const {
    std::int64_t characters = 0;
    std::size_t i = lineStart_;
    while (i < offset) {
      const std::size_t size = at(i) < 0x80 ? 1 : unicode::DecodeUTF8(text_.substr(i)).size;
      i += size == 0 ? 1 : size;
      ++characters;
    }
    return fault(line_, characters + 1, text);
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::int64_t line_ = 1;
  std::size_t lineStart_ = 0;
  Error fault_;
};

}  // namespace

Result ReadAll(std::string_view text) {
  return Reader(text).Run();
}

}  // namespace zeltra::csv
