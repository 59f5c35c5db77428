/*
 * Picks the handler for a request and writes the plain-text answers for those that fail.
 * Registration cuts each template into segments once; a request then has its path cleaned, is
 * tried against the routes in order, and goes to the first that fits, with its path variables
 * filled in. A method no route admits ends in the not-found answer, just like an unknown path. The
 * error helpers set their headers before the status, since beginning the answer freezes them.
 */
#include "platform/http/router.hpp"

#include <algorithm>

#include "detail/escape.hpp"
#include "platform/http/clean_path.hpp"
#include "platform/unicode/utf8.hpp"

namespace zeltra::http {
namespace {

// Compares plain ASCII ranges, so the locale plays no part and bytes from 0x80 up fail. '%' fails
// as well, which keeps an encoded message unambiguous to decode.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The text with U+FFFD for each byte that begins no well-formed UTF-8 sequence: a
// script's decodeURIComponent would refuse the whole message for one such byte.
std::string wellFormed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    unicode::Decoded decoded = unicode::DecodeUTF8(text);
    // Size 0 marks a malformed start. Dropping just one byte lets decoding resume at the next:
    // "a", 0xFF, "b" keeps both letters around one U+FFFD.
    if (decoded.size == 0) {
      unicode::AppendUTF8(out, U'\uFFFD');
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, decoded.size));
    text.remove_prefix(decoded.size);
  }
  return out;
}

}  // namespace

Router& Router::Handle(std::string_view pathTemplate, Handler handler,
                       std::vector<std::string> methods) {
  Route route;
  std::size_t start = 0;
  // The <= lets a trailing slash yield a last, empty segment: "/a/" gives "", "a", "" but "/a"
  // gives "", "a", so the two are different routes.
  while (start <= pathTemplate.size()) {
    auto slash = pathTemplate.find('/', start);
    if (slash == std::string_view::npos) slash = pathTemplate.size();
    std::string_view part = pathTemplate.substr(start, slash - start);
    // "{}" has no name and stays literal text.
    bool variable = part.size() > 2 && part.front() == '{' && part.back() == '}';
    route.segments.push_back(
        Segment{std::string(variable ? part.substr(1, part.size() - 2) : part), variable});
    start = slash + 1;
  }
  route.methods = std::move(methods);
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
  return *this;
}

Router& Router::HandlePrefix(std::string_view prefix, Handler handler,
                             std::vector<std::string> methods) {
  Route route;
  route.isPrefix = true;
  route.prefix = std::string(prefix);
  route.methods = std::move(methods);
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
  return *this;
}

Router& Router::NotFound(Handler handler) {
  notFound_ = std::move(handler);
  return *this;
}

// The views put in `vars` point into the route and r.path, so both must outlive them. After a
// false result `vars` may hold part of a match; the next call clears it.
bool Router::matches(const Route& route, const Request& r,
                     std::vector<std::pair<std::string_view, std::string_view>>& vars) {
  vars.clear();
  if (!route.methods.empty() &&
      std::find(route.methods.begin(), route.methods.end(), r.method) == route.methods.end()) {
    return false;
  }
  std::string_view path = r.path;
  // substr stops at the end of a shorter path, which then compares unequal.
  if (route.isPrefix) return path.substr(0, route.prefix.size()) == route.prefix;
  std::size_t start = 0;
  for (std::size_t i = 0; i < route.segments.size(); ++i) {
    if (start > path.size()) return false;
    auto slash = path.find('/', start);
    bool last = i + 1 == route.segments.size();
    // Only the last segment may lack a slash after it, so the counts must agree. Against
    // "/a/{id}", "/a" fails at "a" and "/a/7/x" fails at "7".
    if ((slash == std::string_view::npos) != last) return false;
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    const Segment& segment = route.segments[i];
    if (segment.variable) {
      if (part.empty()) return false;
      vars.emplace_back(segment.text, part);
    } else if (part != segment.text) {
      return false;
    }
    start = slash + 1;
  }
  return true;
}

void Router::operator()(ResponseWriter& w, Request& r) const {
  if (r.method != "CONNECT") {
    std::string cleaned = CleanPath(r.path);
    if (cleaned != r.path) {
      // The path was decoded and needs escaping again; rawQuery is still as sent and is appended
      // unchanged.
      std::string location = PathEscape(cleaned);
      if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
      w.Header().Set("Location", location);
      w.WriteHeader(301);
      return;
    }
  }
  std::vector<std::pair<std::string_view, std::string_view>> vars;
  for (const auto& route : routes_) {
    if (!matches(route, r, vars)) continue;
    // Copied only once the whole route has matched, so a route that failed halfway leaves nothing
    // in pathVars. A name used twice in a template keeps its last value.
    for (const auto& [name, value] : vars)
      r.pathVars.insert_or_assign(std::string(name), std::string(value));
    route.handler(w, r);
    return;
  }
  if (notFound_) return notFound_(w, r);
  // The qualifier is needed because the member NotFound hides the free function here.
  http::NotFound(w, r);
}

void NotFound(ResponseWriter& w, Request&) {
  WriteError(w, "404 page not found", 404);
}

void WriteError(ResponseWriter& w, std::string_view text, unsigned status) {
  // A length set earlier was meant for another body.
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(text);
  w.Write("\n");
}

void WriteFailure(ResponseWriter& w, const Error& error, unsigned status) {
  // Must come first: WriteError begins the answer, and later header changes are ignored.
  SetErrorHeaders(w, error);
  WriteError(w, error.message, status);
}

std::string_view ErrorCodeName(ErrorCode code) {
  switch (code) {
    // Leaves the switch for the shared "failed" below, where a value outside the enum ends up too.
    case ErrorCode::kFailed:
      break;
    case ErrorCode::kNotFound:
      return "not_found";
    case ErrorCode::kInvalid:
      return "invalid";
    case ErrorCode::kTooLarge:
      return "too_large";
    case ErrorCode::kUnavailable:
      return "unavailable";
    case ErrorCode::kTimeout:
      return "timeout";
    case ErrorCode::kDatabase:
      return "database";
  }
  return "failed";
}

void SetErrorHeaders(ResponseWriter& w, const Error& error) {
  w.Header().Set("X-Error-Code", ErrorCodeName(error.code));
  // Encoding also covers line breaks, so a message of several lines still fits in one header
  // field.
  w.Header().Set("X-Error-Message", PercentEncode(wellFormed(error.message), unreserved));
}

}  // namespace zeltra::http
