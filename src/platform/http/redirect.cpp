/*
 * Answers a request with a redirect. The target is first resolved against the request path, then
 * sent percent-encoded in Location and, when a body is due, HTML-escaped in a short link. Both
 * public functions share one path and differ only in whether methods other than GET get that body.
 */
#include "platform/http/redirect.hpp"

#include <string>

#include "detail/escape.hpp"
#include "detail/status.hpp"
#include "platform/http/clean_path.hpp"

namespace zeltra::http {
namespace {

// The text before the first colon must start with a letter and hold only letters, digits, '+', '-'
// or '.'. "a/b:c" therefore has no scheme, since the slash comes first.
bool hasScheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    return false;
  }
  return true;
}

// Resolves a path-only URL against the request path, keeping its query.
std::string resolve(const Request& r, std::string_view url) {
  // A URL that names its own scheme or host is returned as it stands, without path cleaning.
  if (hasScheme(url) || url.substr(0, 2) == "//") return std::string(url);
  std::string target(url);
  if (target.empty() || target.front() != '/') {
    std::string_view old = r.path.empty() ? std::string_view("/") : std::string_view(r.path);
    // Replaces what follows the last slash: "c" against "/a/b" gives "/a/c".
    target = std::string(old.substr(0, old.rfind('/') + 1)) + target;
  }
  std::string query;
  // The query is split off before cleaning, so that dots and slashes inside it are not treated as
  // path segments.
  if (auto question = target.find('?'); question != std::string::npos) {
    query = target.substr(question);
    target.resize(question);
  }
  bool trailing = !target.empty() && target.back() == '/';
  std::string cleaned = CleanPath(target);
  // A trailing slash stays only if the target had one; the size test keeps the root "/".
  if (!trailing && cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  // Browsers read a backslash in a URL as a slash, so a path that begins with one
  // would name another host: it is sent escaped.
  std::string escaped;
  for (char c : cleaned) {
    if (c == '\\') {
      escaped += "%5C";
    } else {
      escaped += c;
    }
  }
  return escaped + query;
}

// Non-ASCII bytes of the target are percent-encoded for the Location header.
std::string hexEscapeNonASCII(std::string_view text) {
  return PercentEncode(text, [](unsigned char c) { return c < 0x80; });
}

void redirect(ResponseWriter& w, const Request& r, std::string_view url, unsigned code,
              bool forceBody) {
  std::string target = resolve(r, url);
  // Read before this function sets a type of its own. A type the handler has already set means no
  // body is written here, even when one is forced.
  bool hadType = w.Header().Has("Content-Type");
  w.Header().Set("Location", hexEscapeNonASCII(target));
  bool body = !hadType && (forceBody || r.method == "GET");
  // HEAD gets the type that GET would get, but no body.
  if (!hadType && (body || r.method == "HEAD"))
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
  // Follows the header changes, as WriteHeader begins the answer.
  w.WriteHeader(code);
  if (!body) return;
  w.Write("<a href=\"");
  // Escaped because the target lands inside a quoted attribute.
  w.Write(HTMLEscape(target));
  w.Write("\">");
  w.Write(StatusText(code));
  w.Write("</a>.\n\n");
}

}  // namespace

void Redirect(ResponseWriter& w, const Request& r, std::string_view url, unsigned code) {
  redirect(w, r, url, code, false);
}

void RedirectWithBody(ResponseWriter& w, const Request& r, std::string_view url, unsigned code) {
  redirect(w, r, url, code, true);
}

}  // namespace zeltra::http
