#include "platform/http/request.hpp"

#include "detail/escape.hpp"
#include "platform/http/cookie.hpp"

namespace zeltra::http {
namespace {

// Decodes one key or value of a form: '+' is a blank, %XX a byte.
std::optional<std::string> unescapeForm(std::string_view text) {
  std::string plain(text);
  for (char& c : plain) {
    if (c == '+') c = ' ';
  }
  return PathUnescape(plain);
}

// Reads "a=1&b=2" pair by pair, leniently as browsers' forms are read: bytes that
// should have been escaped are taken as they are. A pair with a bad escape is left
// out and clears `complete`, so that a caller may still use the others.
Values readPairs(std::string_view text, bool& complete) {
  Values values;
  complete = true;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;  // "a=1&&b=2"
    auto eq = pair.find('=');
    auto key = unescapeForm(pair.substr(0, eq));
    auto value =
        unescapeForm(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) {
      complete = false;
      continue;
    }
    values[*key].push_back(std::move(*value));
  }
  return values;
}

std::optional<Values> parseQuery(std::string_view text) {
  bool complete = true;
  Values values = readPairs(text, complete);
  if (!complete) return std::nullopt;
  return values;
}

// The value of the first pair of "a=1&b=2" whose key decodes to `name`; pairs that
// do not decode are passed over.
std::optional<std::string> findPair(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    auto eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    if (pair.empty() || rawKey.size() < name.size()) continue;
    auto key = unescapeForm(rawKey);
    if (!key || *key != name) continue;
    auto value =
        unescapeForm(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (value) return value;
  }
  return std::nullopt;
}

std::string_view mediaType(std::string_view contentType) {
  auto end = contentType.find(';');
  std::string_view type = contentType.substr(0, end);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return type;
}

bool isFormBody(const Request& r) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return false;
  return EqualFold(mediaType(r.header.Get("Content-Type")), "application/x-www-form-urlencoded");
}

}  // namespace

std::string Request::PathValue(std::string_view name) const {
  auto found = pathVars.find(name);
  return found == pathVars.end() ? std::string{} : found->second;
}

std::optional<std::string> Request::Cookie(std::string_view name) const {
  auto cookies = ReadCookies(header, name);
  if (cookies.empty()) return std::nullopt;
  return std::move(cookies.front().second);
}

Result<void> Request::ReadBody(std::uint64_t limit) {
  if (!bodyReader) return {};
  auto reader = std::move(bodyReader);
  bodyReader = nullptr;
  return reader(limit);
}

std::optional<Values> Request::PostForm() const {
  if (!isFormBody(*this)) return Values{};
  return parseQuery(body);
}

std::optional<Values> Request::Query() const {
  return parseQuery(rawQuery);
}

std::string Request::FormValue(std::string_view name) const {
  for (std::string_view text : {isFormBody(*this) ? std::string_view(body) : std::string_view(),
                                std::string_view(rawQuery)}) {
    if (auto value = findPair(text, name)) return std::move(*value);
  }
  return {};
}

std::string_view Request::ClientHost() const {
  return clientAddr.empty() ? RemoteHost(remoteAddr) : std::string_view(clientAddr);
}

std::string_view RemoteHost(std::string_view remote) {
  if (!remote.empty() && remote.front() == '[') {
    auto close = remote.find("]:");
    if (close == std::string_view::npos || remote.find(']') != close) return remote;
    return remote.substr(1, close - 1);
  }
  auto colon = remote.rfind(':');
  if (colon == std::string_view::npos || remote.find(':') != colon) return remote;
  return remote.substr(0, colon);
}

}  // namespace zeltra::http
