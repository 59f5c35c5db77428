/*
 * Splits a header value such as a Content-Type into a lower-cased type and a map of parameters.
 * The helpers take a reference to the remaining text and cut off what they read, so the parser
 * moves forward through one view. Parameters whose name ends in '*' are decoded and kept apart
 * until the loop ends, then laid over the plain ones.
 */
#include "detail/media_type.hpp"

#include "detail/escape.hpp"
#include "detail/token.hpp"

namespace zeltra::http {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

void skipSpace(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Returns an empty view, and consumes nothing, when the text does not begin with a token
// character.
std::string_view takeToken(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && IsTokenChar(static_cast<unsigned char>(text[n]))) ++n;
  auto token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

// A token or a quoted string; nothing when a quote is left open.
std::optional<std::string> takeValue(std::string_view& text) {
  if (text.empty() || text.front() != '"') {
    auto token = takeToken(text);
    if (token.empty()) return std::nullopt;
    return std::string(token);
  }
  // Starts at 1 to pass the opening quote. A backslash makes the next character literal, so a
  // quote after one does not end the value.
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return value;
    }
    if (c == '\\' && i + 1 < text.size()) c = text[++i];
    value.push_back(c);
  }
  return std::nullopt;
}

// "UTF-8''%E2%82%AC.csv": only UTF-8 and US-ASCII are understood.
std::optional<std::string> decodeExtended(std::string_view value) {
  auto first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string charset = lowered(value.substr(0, first));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  // What lies between the two quotes, a language tag, is ignored.
  return PathUnescape(value.substr(second + 1));
}

}  // namespace

Result<MediaType> ParseMediaType(std::string_view text) {
  MediaType media;
  skipSpace(text);
  auto semicolon = text.find(';');
  std::string_view type = text.substr(0, semicolon);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  auto slash = type.find('/');
  // A type without a slash is valid too; multipart.cpp relies on this to read "form-data" from a
  // Content-Disposition.
  bool valid = slash == std::string_view::npos
                   ? IsToken(type)
                   : IsToken(type.substr(0, slash)) && IsToken(type.substr(slash + 1));
  if (!valid) return Error{ErrorCode::kInvalid, "mime: invalid media type"};
  media.type = lowered(type);
  // Keeps the ';' itself, because each pass of the loop expects to start on one.
  text = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon);

  std::map<std::string, std::string> extended;
  while (!text.empty()) {
    skipSpace(text);
    if (text.empty()) break;
    if (text.front() != ';')
      return Error{ErrorCode::kInvalid, "mime: expected ';' in media type parameters"};
    text.remove_prefix(1);
    skipSpace(text);
    if (text.empty()) break;  // a trailing ';'
    auto name = takeToken(text);
    if (name.empty()) return Error{ErrorCode::kInvalid, "mime: invalid media parameter"};
    skipSpace(text);
    if (text.empty() || text.front() != '=')
      return Error{ErrorCode::kInvalid, "mime: invalid media parameter"};
    text.remove_prefix(1);
    skipSpace(text);
    auto value = takeValue(text);
    if (!value) return Error{ErrorCode::kInvalid, "mime: invalid media parameter"};
    std::string key = lowered(name);
    // A name of just "*" has nothing left once the star is removed, so it is treated as a plain
    // parameter.
    if (key.size() > 1 && key.back() == '*') {
      // A value that cannot be decoded is dropped without an error, and a plain parameter of the
      // same name then stands.
      if (auto decoded = decodeExtended(*value))
        extended[key.substr(0, key.size() - 1)] = std::move(*decoded);
      continue;
    }
    // Names were lower-cased, so "Name" and "name" are duplicates. A plain "filename" beside a
    // "filename*" is not.
    if (media.params.count(key) != 0)
      return Error{ErrorCode::kInvalid, "mime: duplicate parameter name"};
    media.params[key] = std::move(*value);
  }
  // Merging last lets the extended form win whichever came first in the header.
  for (auto& [key, value] : extended) media.params[key] = std::move(value);
  return media;
}

}  // namespace zeltra::http
