#include "platform/csv/writer.hpp"

namespace zeltra::csv {
namespace {

bool needsQuotes(std::string_view field, char separator) {
  // One pass with four comparisons: find_first_of would search the four characters
  // for every character of the field.
  for (char c : field) {
    if (c == separator || c == '"' || c == '\r' || c == '\n') return true;
  }
  return !field.empty() && (field.front() == ' ' || field.back() == ' ');
}

void appendQuoted(std::string& out, std::string_view prefix, std::string_view field) {
  out.push_back('"');
  out.append(prefix);
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

bool LooksLikeFormula(std::string_view field) {
  if (field.empty()) return false;
  switch (field.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

void Writer::separate() {
  if (fields_++ > 0) out_.push_back(separator_);
  lastFieldStart_ = out_.size();
}

Writer& Writer::Text(std::string_view field) {
  separate();
  if (LooksLikeFormula(field)) {
    appendQuoted(out_, "'", field);
  } else if (needsQuotes(field, separator_)) {
    appendQuoted(out_, "", field);
  } else {
    out_.append(field);
  }
  return *this;
}

Writer& Writer::Number(std::int64_t field) {
  separate();
  out_.append(std::to_string(field));
  return *this;
}

void Writer::EndRecord() {
  // A lone empty field would make an empty line, which readers skip.
  if (fields_ == 1 && out_.size() == lastFieldStart_) out_.append("\"\"");
  out_.append("\r\n");
  fields_ = 0;
}

}  // namespace zeltra::csv
