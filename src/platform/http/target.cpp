/*
 * Splits a request's target into path, rawQuery and user according to its form. ParseTarget clears
 * these fields first, so nothing from an earlier parse remains, then rejects empty targets and
 * control bytes before choosing a form. Paths are stored unescaped, while queries keep their
 * escapes.
 */
#include "detail/target.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>

#include "detail/escape.hpp"

namespace zeltra::http {
namespace {

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass for a control character
    // without this cast.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Like most servers, the origin form is read leniently: bytes that RFC 3986 would
// have escaped (quotes, non-ASCII) are taken as they are; only bad escapes fail.
Result<void> parseOrigin(Request& r) {
  std::string_view target = r.target;
  auto question = target.find('?');
  std::string_view path = target.substr(0, question);
  r.rawQuery =
      question == std::string_view::npos ? std::string{} : std::string(target.substr(question + 1));
  // Unescaping comes after the split at the question mark, so an escaped one (%3F) stays in the
  // path instead of starting the query.
  auto decoded = PathUnescape(path);
  if (!decoded) return Error{ErrorCode::kInvalid, "invalid escape in request path"};
  r.path = std::move(*decoded);
  return {};
}

Result<void> parseAbsolute(Request& r) {
  auto url = boost::urls::parse_absolute_uri(r.target);
  if (!url) return Error{ErrorCode::kInvalid, "invalid request target"};
  auto decoded = PathUnescape(url->encoded_path());
  if (!decoded) return Error{ErrorCode::kInvalid, "invalid escape in request path"};
  r.path = std::move(*decoded);
  r.rawQuery = url->has_query() ? std::string(url->encoded_query()) : std::string{};
  r.user = url->has_userinfo() ? std::string(url->user()) : std::string{};
  return {};
}

}  // namespace

Result<void> ParseTarget(Request& r) {
  r.path.clear();
  r.rawQuery.clear();
  r.user.clear();
  if (r.target.empty()) return Error{ErrorCode::kInvalid, "empty request target"};
  if (hasControl(r.target))
    return Error{ErrorCode::kInvalid, "invalid control character in request target"};
  if (r.target.front() == '/') return parseOrigin(r);
  if (r.target == "*") {
    r.path.push_back('*');
    return {};
  }
  // A CONNECT target names a host and port, not a path, so path, rawQuery and user stay empty.
  if (r.method == "CONNECT" && r.target.find('/') == std::string::npos) return {};
  return parseAbsolute(r);
}

}  // namespace zeltra::http
