#include "platform/csv/csv.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>

#include "platform/unicode/utf8.hpp"

namespace zeltra::csv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that end a run of plain field bytes: the ASCII ones with a meaning, and
// every non-ASCII byte, which must be checked as UTF-8.
constexpr std::array<bool, 256> stopTable(bool quoted, char separator) {
  std::array<bool, 256> table{};
  for (int b = 0x80; b < 256; ++b) table[b] = true;
  table['"'] = table['\n'] = table['\r'] = true;
  table[static_cast<unsigned char>(separator)] = !quoted;
  return table;
}
constexpr std::array<bool, 256> kQuotedStop = stopTable(true, ',');

Error fault(std::int64_t line, std::int64_t column, std::string_view text) {
  return Error{ErrorCode::kInvalid, fmt::format("line {}, column {}: {}", line, column, text)};
}

enum class FieldEnd { kSeparator, kRecord, kFault };

}  // namespace

// Outside the anonymous namespace, so that Table can name it its friend.
class Reader {
 public:
  Reader(std::string_view text, const Dialect& dialect)
      : text_(text),
        separator_(static_cast<unsigned char>(dialect.separator)),
        loneCR_(dialect.loneCarriageReturnEndsLine),
        maxRecords_(dialect.maxRecords),
        maxFields_(dialect.maxFields),
        unquotedStop_(stopTable(false, dialect.separator)) {}

  zeltra::Result<Table> Run() {
    if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
      passed_ = Limit::kText;
      return Error{ErrorCode::kTooLarge, "a text of 4 GiB or more"};
    }
    // The fields' texts take at most the text's size but for replaced bytes, so the
    // buffer grows once at most rather than doubling its way up.
    table_.text_.reserve(text_.size());
    std::size_t fieldCount = 0;
    while (i_ < text_.size()) {
      if (const std::size_t end = lineEnd(i_); end != 0) {
        newLine(i_ + end);
        continue;
      }
      if (table_.lines_.size() == maxRecords_) {
        passed_ = Limit::kRecords;
        return Error{ErrorCode::kTooLarge, std::string(kErrTooManyRecords)};
      }
      const std::int64_t recordLine = line_;
      const std::size_t firstField = table_.ends_.size();
      if (!readRecord()) return fault_;
      const std::size_t fields = table_.ends_.size() - firstField;
      if (table_.ends_.size() > maxFields_) {
        passed_ = Limit::kFields;
        return Error{ErrorCode::kTooLarge, std::string(kErrTooManyFields)};
      }
      if (table_.lines_.empty()) {
        fieldCount = fields;
      } else if (fields != fieldCount) {
        return fault(recordLine, 0, kErrFieldCount);
      }
      table_.lines_.push_back(static_cast<std::uint32_t>(recordLine));
    }
    table_.width_ = fieldCount;
    return std::move(table_);
  }

  // The limit that stopped Run, if one did.
  Limit Passed() const { return passed_; }

 private:
  unsigned char at(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

  // The size of the line end at i: 1 for a line feed (or a lone carriage return,
  // where the dialect takes one as a line end), 2 for CRLF, 0 for none.
  std::size_t lineEnd(std::size_t i) const {
    if (at(i) == '\n') return 1;
    if (at(i) != '\r') return 0;
    if (i + 1 < text_.size() && at(i + 1) == '\n') return 2;
    return loneCR_ ? 1 : 0;
  }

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

  // Each field's text goes straight into the table's buffer.
  bool readRecord() {
    for (;;) {
      std::string& field = table_.text_;
      const FieldEnd end =
          i_ < text_.size() && at(i_) == '"' ? readQuoted(field) : readUnquoted(field);
      if (end == FieldEnd::kFault) return false;
      table_.ends_.push_back(static_cast<std::uint32_t>(field.size()));
      if (end == FieldEnd::kRecord) return true;
    }
  }

  FieldEnd readUnquoted(std::string& field) {
    const std::size_t n = text_.size();
    std::size_t runStart = i_;
    for (;;) {
      while (i_ < n && !unquotedStop_[at(i_)]) ++i_;
      if (i_ == n) {
        append(field, runStart);
        return FieldEnd::kRecord;
      }
      const unsigned char c = at(i_);
      if (c == separator_) {
        append(field, runStart);
        ++i_;
        return FieldEnd::kSeparator;
      }
      if (c == '\n' || c == '\r') {
        if (const std::size_t end = lineEnd(i_); end != 0) {
          append(field, runStart);
          newLine(i_ + end);
          return FieldEnd::kRecord;
        }
        ++i_;  // a carriage return that is text
      } else if (c == '"') {
        fault_ = faultAt(i_, kErrBareQuote);
        return FieldEnd::kFault;
      } else {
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
        } else if (loneCR_) {
          // A line break of the file: kept as a line feed, as CRLF is.
          append(field, runStart);
          field.push_back('\n');
          ++line_;
          lineStart_ = runStart = ++i_;
        } else {
          ++i_;
        }
      } else {
        stepNonASCII(field, runStart);
      }
    }
    // After the closing quote.
    if (i_ == n) return FieldEnd::kRecord;
    if (at(i_) == separator_) {
      ++i_;
      return FieldEnd::kSeparator;
    }
    if (const std::size_t end = lineEnd(i_); end != 0) {
      newLine(i_ + end);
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
  Table table_;
  const unsigned char separator_;
  const bool loneCR_;
  const std::size_t maxRecords_;
  const std::size_t maxFields_;
  const std::array<bool, 256> unquotedStop_;
  std::size_t i_ = 0;
  std::int64_t line_ = 1;
  std::size_t lineStart_ = 0;
  Error fault_;
  Limit passed_ = Limit::kNone;
};

Record Table::At(std::size_t record) const {
  Record fields;
  fields.reserve(width_);
  for (std::size_t f = 0; f < width_; ++f) fields.emplace_back(Field(record, f));
  return fields;
}

zeltra::Result<std::vector<Record>> ReadAll(std::string_view text) {
  auto table = Reader(text, Dialect{}).Run();
  if (!table) return table.error();
  std::vector<Record> records;
  records.reserve(table->Records());
  for (std::size_t r = 0; r < table->Records(); ++r) records.push_back(table->At(r));
  return records;
}

zeltra::Result<Table> Read(std::string_view text, const Dialect& dialect, Limit* passed) {
  Reader reader(text, dialect);
  auto table = reader.Run();
  if (passed != nullptr) *passed = reader.Passed();
  return table;
}

}  // namespace zeltra::csv
