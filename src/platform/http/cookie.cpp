/*
 * Reads cookies from request headers and builds the header line that sets one. Both directions
 * share one rule for value bytes but apply it differently: reading skips a pair with a bad byte,
 * while writing drops just that byte. A name that is not a token is refused either way;
 * CookieString reports this with an empty string, on which SetCookie leaves the answer unchanged.
 */
#include "platform/http/cookie.hpp"

#include "detail/token.hpp"
#include "platform/http/http_date.hpp"

namespace zeltra::http {
namespace {

// Space and comma pass, though sanitizeValue quotes a value that holds them.
bool validValueByte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

// A cookie value may come in double quotes, which are not part of it.
std::optional<std::string_view> parseValue(std::string_view raw) {
  // The size test stops a lone quote from serving as both ends; it then fails the byte check
  // below.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
    raw = raw.substr(1, raw.size() - 2);
  for (unsigned char c : raw) {
    if (!validValueByte(c)) return std::nullopt;
  }
  return raw;
}

// Values with a space or comma are quoted; bytes that can never stand in a cookie
// value are dropped.
std::string sanitizeValue(std::string_view value) {
  std::string out;
  bool quote = false;
  for (unsigned char c : value) {
    if (!validValueByte(c)) continue;
    // The value a b;c is written as "a bc", quotes included, and parseValue takes them off again.
    if (c == ' ' || c == ',') quote = true;
    out.push_back(static_cast<char>(c));
  }
  return quote ? "\"" + out + "\"" : out;
}

std::string sanitizePath(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    // A semicolon would end the Path attribute and turn the rest into another one.
    if (c >= 0x20 && c < 0x7f && c != ';') out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadCookies(const Headers& header,
                                                             std::string_view name) {
  std::vector<std::pair<std::string, std::string>> cookies;
  for (const auto& [key, line] : header.Fields()) {
    if (!EqualFold(key, "Cookie")) continue;
    std::string_view rest = line;
    while (!rest.empty()) {
      auto semicolon = rest.find(';');
      std::string_view part = TrimOWS(rest.substr(0, semicolon));
      rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
      if (part.empty()) continue;
      // The first '=' splits the pair, so "a=b=c" has the value "b=c".
      auto equals = part.find('=');
      if (equals == std::string_view::npos) continue;
      std::string_view key = part.substr(0, equals);
      if (!IsToken(key)) continue;
      if (!name.empty() && key != name) continue;
      auto value = parseValue(part.substr(equals + 1));
      if (!value) continue;
      // Repeated names are all kept.
      cookies.emplace_back(std::string(key), std::string(*value));
    }
  }
  return cookies;
}

std::string CookieString(const Cookie& cookie) {
  if (!IsToken(cookie.name)) return {};
  std::string out = cookie.name + "=" + sanitizeValue(cookie.value);
  if (!cookie.path.empty()) out += "; Path=" + sanitizePath(cookie.path);
  // A domain that is not a token costs only this attribute; the cookie is still written.
  if (!cookie.domain.empty() && IsToken(cookie.domain)) out += "; Domain=" + cookie.domain;
  if (cookie.expires) out += "; Expires=" + FormatHTTPDate(*cookie.expires);
  if (cookie.maxAge > 0) out += "; Max-Age=" + std::to_string(cookie.maxAge);
  if (cookie.maxAge < 0) out += "; Max-Age=0";
  if (cookie.httpOnly) out += "; HttpOnly";
  if (cookie.secure) out += "; Secure";
  switch (cookie.sameSite) {
    case SameSite::Default:
      break;
    case SameSite::Lax:
      out += "; SameSite=Lax";
      break;
    case SameSite::Strict:
      out += "; SameSite=Strict";
      break;
    case SameSite::None:
      out += "; SameSite=None";
      break;
  }
  return out;
}

void SetCookie(ResponseWriter& w, const Cookie& cookie) {
  std::string line = CookieString(cookie);
  if (!line.empty()) w.Header().Add("Set-Cookie", line);
}

}  // namespace zeltra::http
