#include "platform/http/request.hpp"

#include "platform/http/cookie.hpp"

#include <boost/url/parse_query.hpp>
#include <boost/url/params_encoded_view.hpp>

namespace zeltra::http {
namespace {

std::optional<Values> parseQuery(std::string_view text) {
  Values values;
  if (text.empty()) return values;
  auto encoded = boost::urls::parse_query(text);
  if (!encoded) return std::nullopt;
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  for (auto param : *encoded) {
    if (param.key.empty() && !param.has_value) continue;  // "a=1&&b=2"
    values[param.key.decode(options)].push_back(param.value.decode(options));
  }
  return values;
}

std::string_view mediaType(std::string_view contentType) {
  auto end = contentType.find(';');
  std::string_view type = contentType.substr(0, end);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return type;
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

std::optional<Values> Request::PostForm() const {
  if (method != "POST" && method != "PUT" && method != "PATCH") return Values{};
  if (!EqualFold(mediaType(header.Get("Content-Type")), "application/x-www-form-urlencoded")) {
    return Values{};
  }
  return parseQuery(body);
}

std::optional<Values> Request::Query() const { return parseQuery(rawQuery); }

}  // namespace zeltra::http
