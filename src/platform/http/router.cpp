#include "platform/http/router.hpp"

#include <algorithm>

#include "detail/escape.hpp"
#include "platform/http/clean_path.hpp"

namespace zeltra::http {

Router& Router::Handle(std::string_view pathTemplate, Handler handler,
                       std::vector<std::string> methods) {
  Route route;
  std::size_t start = 0;
  while (start <= pathTemplate.size()) {
    auto slash = pathTemplate.find('/', start);
    if (slash == std::string_view::npos) slash = pathTemplate.size();
    std::string_view part = pathTemplate.substr(start, slash - start);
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

bool Router::matches(const Route& route, const Request& r,
                     std::vector<std::pair<std::string_view, std::string_view>>& vars) {
  vars.clear();
  if (!route.methods.empty() &&
      std::find(route.methods.begin(), route.methods.end(), r.method) == route.methods.end()) {
    return false;
  }
  std::string_view path = r.path;
  if (route.isPrefix) return path.substr(0, route.prefix.size()) == route.prefix;
  std::size_t start = 0;
  for (std::size_t i = 0; i < route.segments.size(); ++i) {
    if (start > path.size()) return false;
    auto slash = path.find('/', start);
    bool last = i + 1 == route.segments.size();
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
    for (const auto& [name, value] : vars)
      r.pathVars.insert_or_assign(std::string(name), std::string(value));
    route.handler(w, r);
    return;
  }
  if (notFound_) return notFound_(w, r);
  http::NotFound(w, r);
}

void NotFound(ResponseWriter& w, Request&) {
  WriteError(w, "404 page not found", 404);
}

void WriteError(ResponseWriter& w, std::string_view text, unsigned status) {
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(text);
  w.Write("\n");
}

}  // namespace zeltra::http
