/*
 * Turns a data-source text into a DataSource by cutting views out of it, from the outside in: the
 * last slash splits off the database and options, then the credentials come off the front, then
 * the address is read. The options come last, each going through unescape and applyOption, which
 * fills a field or appends a session variable. Parts left out keep the defaults of DataSource, and
 * the first error ends the parse without a partial result.
 */
#include "detail/dsn.hpp"

#include <charconv>
#include <optional>
#include <string_view>

namespace zeltra::store {
namespace {

// Callers pass fixed texts, never a piece of the input, which keeps the password out of the error.
Error invalid(std::string_view why) {
  return Error(ErrorCode::kInvalid, "invalid DSN: " + std::string(why));
}

// Decodes option names and values only; credentials are taken as written. A malformed escape such
// as "%zz" stays as it is, and a literal plus must come as "%2B" (2 * 16 + 11 = 43).
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Leaves `out` untouched when the value is none of the accepted spellings.
bool parseBool(std::string_view value, bool& out) {
  if (value == "1" || value == "true" || value == "True" || value == "TRUE") {
    out = true;
    return true;
  }
  if (value == "0" || value == "false" || value == "False" || value == "FALSE") {
    out = false;
    return true;
  }
  return false;
}

// "30s", "1m", "500ms" or a plain number of seconds, rounded up to whole seconds.
bool parseSeconds(std::string_view value, unsigned& out) {
  // An unsigned target makes from_chars refuse a sign as well as an empty value.
  unsigned number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc()) return false;
  std::string_view unit(end, value.data() + value.size() - end);
  // Rounding up keeps a short timeout from becoming 0: 500ms gives 1499 / 1000 = 1, and 1500ms
  // gives 2.
  if (unit.empty() || unit == "s")
    out = number;
  else if (unit == "m")
    out = number * 60;
  else if (unit == "ms")
    out = (number + 999) / 1000;
  else
    return false;
  return true;
}

// A known option given twice keeps its last value; an unknown one is appended each time, in the
// order of the text.
Result<void> applyOption(DataSource& source, const std::string& name, const std::string& value) {
  if (name == "charset") {
    // MariaDB's "utf8" holds three bytes a character at most: names with emoji or CJK
    // extension characters would be refused. utf8mb4 holds every utf8 text as well.
    source.charset = value == "utf8" ? "utf8mb4" : value;
  } else if (name == "parseTime") {
    if (!parseBool(value, source.parseTime)) return invalid("bad value for parseTime");
  } else if (name == "loc") {
    if (value == "Local")
      source.localTime = true;
    else if (value == "UTC")
      source.localTime = false;
    else
      return invalid("loc must be Local or UTC");
  } else if (name == "timeout") {
    if (!parseSeconds(value, source.connectTimeoutSeconds)) return invalid("bad timeout");
  } else if (name == "readTimeout") {
    if (!parseSeconds(value, source.readTimeoutSeconds)) return invalid("bad readTimeout");
  } else if (name == "writeTimeout") {
    if (!parseSeconds(value, source.writeTimeoutSeconds)) return invalid("bad writeTimeout");
  } else {
    // Only names made of identifier characters become SET statements.
    for (char c : name) {
      bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return invalid("bad option name");
    }
    // The loop above passes an empty name, so it is refused here.
    if (name.empty()) return invalid("empty option name");
    source.sessionVariables.emplace_back(name, value);
  }
  return {};
}

}  // namespace

Result<DataSource> ParseDataSource(const std::string& text) {
  DataSource source;
  std::string_view rest = text;
  std::string_view options;
  // The database name ends at the last "/"; options follow a "?" after it.
  auto slash = rest.rfind('/');
  // The slash is required even without a database: "/" alone parses, with an empty name. A slash
  // inside an option value must be written "%2F", or it would be taken for this one.
  if (slash == std::string_view::npos) return invalid("missing the slash before the database");
  std::string_view afterSlash = rest.substr(slash + 1);
  auto question = afterSlash.find('?');
  std::string_view database = afterSlash.substr(0, question);
  if (question != std::string_view::npos) options = afterSlash.substr(question + 1);
  source.database = std::string(database);
  rest = rest.substr(0, slash);

  // user[:password]@ ends at the last "@", so a password may hold "@".
  auto at = rest.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view credentials = rest.substr(0, at);
    // The first colon splits, so a password may hold colons but a user name cannot.
    auto colon = credentials.find(':');
    source.user = std::string(credentials.substr(0, colon));
    if (colon != std::string_view::npos)
      source.password = std::string(credentials.substr(colon + 1));
    rest = rest.substr(at + 1);
  }

  // net(address): only TCP is spoken here.
  if (!rest.empty()) {
    auto open = rest.find('(');
    std::string_view net = rest.substr(0, open);
    if (net != "tcp") return invalid("only the tcp transport is supported");
    if (open != std::string_view::npos) {
      if (rest.back() != ')') return invalid("missing closing parenthesis");
      // Drops both parentheses: in "tcp(db1:3307)", 13 - 3 - 2 leaves the 8 characters "db1:3307".
      std::string_view address = rest.substr(open + 1, rest.size() - open - 2);
      // One port serves the whole list. With ":3307" the host stays the default and only the port
      // changes.
      auto colon = address.rfind(':');
      if (colon != std::string_view::npos) {
        std::string_view port = address.substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
          return invalid("bad port");
        }
        source.port = static_cast<std::uint16_t>(value);
        address = address.substr(0, colon);
      }
      if (!address.empty()) {
        // The default entry must go first, or it would stay at the head of the list.
        source.hosts.clear();
        for (;;) {
          auto comma = address.find(',');
          std::string_view host = address.substr(0, comma);
          // Also catches a trailing comma, since the text after it is still read as a host.
          if (host.empty()) return invalid("empty host in the list");
          source.hosts.emplace_back(host);
          if (comma == std::string_view::npos) break;
          address = address.substr(comma + 1);
        }
        source.host = source.hosts.front();
      }
    }
  }

  while (!options.empty()) {
    auto amp = options.find('&');
    std::string_view pair = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) return invalid("option without value");
    // Unescaping after the split lets a value carry "&" as "%26"; an "=" after the first needs no
    // escape.
    auto applied = applyOption(source, unescape(pair.substr(0, eq)), unescape(pair.substr(eq + 1)));
    if (!applied) return applied.error();
  }
  return source;
}

}  // namespace zeltra::store
