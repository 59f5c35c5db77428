/*
 * Holds the parts of form decoding that need no template: taking posted names apart and wording
 * the errors. Decode splits a name with SplitPath, and the templates walk down the record, testing
 * parts with NameMatches or ParseIndex. Failures come back as texts, which Combine folds into one
 * result.
 */
#include "platform/forms/decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <utility>

#include "platform/unicode/unicode.hpp"
#include "platform/unicode/utf8.hpp"

namespace zeltra::forms::detail {

namespace {

// The name in double quotes with Go-style escapes, as error texts show it:
// controls as \n, \t, ... or \xHH, and bytes that are not well-formed UTF-8 as \xHH.
std::string quote(std::string_view text) {
  static constexpr std::pair<char, const char*> kNamed[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"},
      {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"}, {'\v', "\\v"}};
  std::string out = "\"";
  while (!text.empty()) {
    auto c = static_cast<unsigned char>(text.front());
    auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                              [c](const auto& entry) { return entry.first == char(c); });
    if (named != std::end(kNamed)) {
      out += named->second;
      text.remove_prefix(1);
      continue;
    }
    unicode::Decoded decoded = unicode::DecodeUTF8(text);
    // Size 0 marks bytes that do not decode. One byte is escaped at a time, so decoding resumes at
    // the very next byte.
    if (decoded.size == 0 || c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, decoded.size));
    text.remove_prefix(decoded.size);
  }
  out += "\"";
  return out;
}

}  // namespace

// An empty name still gives one empty part, so assignRecord can read parts[0]; "A..B" gives "A",
// "" and "B".
std::vector<std::string_view> SplitPath(std::string_view name) {
  std::vector<std::string_view> parts;
  while (true) {
    auto dot = name.find('.');
    parts.push_back(name.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    name.remove_prefix(dot + 1);
  }
}

bool NameMatches(std::string_view part, std::string_view formName) {
  return unicode::EqualFold(part, formName);
}

std::optional<std::size_t> ParseIndex(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::size_t index = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
    // Checking after each digit keeps index at 999 or less before the next multiplication, so a
    // long run of digits cannot overflow. Leading zeros pass: "007" is 7.
    if (index > kMaxListIndex) return std::nullopt;
  }
  return index;
}

std::string InvalidPath(const Target& t) {
  return "schema: invalid path " + quote(t.name);
}

std::string ConversionFailed(const Target& t) {
  return "schema: error converting value for " + quote(t.name);
}

std::string ConverterNotFound(const std::type_info& type) {
  return "schema: converter not found for " + boost::core::demangle(type.name());
}

std::string UnqualifiedTypeName(const std::type_info& type) {
  std::string name = boost::core::demangle(type.name());
  auto templateArgs = name.find('<');
  // Searching back from the first '<' skips any "::" within template arguments: a::Box<b::C> gives
  // Box<b::C>.
  auto colons = name.rfind("::", templateArgs);
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

// Decode visits names in the map's sorted order, so the text shown is not necessarily that of the
// field sent first.
Result<void> Combine(const std::vector<std::string>& errors) {
  if (errors.empty()) return {};
  if (errors.size() == 1) return Error{ErrorCode::kInvalid, errors.front()};
  if (errors.size() == 2)
    return Error{ErrorCode::kInvalid, errors.front() + " (and 1 other error)"};
  return Error{ErrorCode::kInvalid,
               fmt::format("{} (and {} other errors)", errors.front(), errors.size() - 1)};
}

}  // namespace zeltra::forms::detail
