#include "platform/forms/decode.hpp"

#include <fmt/format.h>

#include <boost/core/demangle.hpp>

#include "platform/unicode/unicode.hpp"

namespace zeltra::forms::detail {

namespace {

// The name in double quotes with Go-style escapes, as error texts show it.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Keep a well-formed UTF-8 sequence; escape any other byte.
    std::size_t n = c >= 0xf0 && c <= 0xf4   ? 4
                    : c >= 0xe0 && c <= 0xef ? 3
                    : c >= 0xc2 && c <= 0xdf ? 2
                                             : 0;
    bool ok = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (!ok) {
      out += fmt::format("\\x{:02x}", c);
      continue;
    }
    out.append(text.substr(i, n));
    i += n - 1;
  }
  out += "\"";
  return out;
}

}  // namespace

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
  auto colons = name.rfind("::", templateArgs);
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

std::optional<Error> Combine(const std::vector<std::string>& errors) {
  if (errors.empty()) return std::nullopt;
  if (errors.size() == 1) return Error{errors.front()};
  if (errors.size() == 2) return Error{errors.front() + " (and 1 other error)"};
  return Error{fmt::format("{} (and {} other errors)", errors.front(), errors.size() - 1)};
}

}  // namespace zeltra::forms::detail
