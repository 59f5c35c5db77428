// The router: an ordered list of routes, each a path template, an optional method
// list and a handler. The request path is cleaned first (a different clean path
// is answered 301); then the first route, in registration order, whose template
// matches the whole path and whose method list admits the method, gets the request.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.hpp"

namespace zeltra::http {

class Router {
 public:
  // `pathTemplate` is made of "/"-separated segments; a segment "{name}" matches any
  // one non-empty segment and hands it to the handler as path variable `name`. An
  // empty method list admits every method.
  Router& Handle(std::string_view pathTemplate, Handler handler,
                 std::vector<std::string> methods = {});

  // A route for every path that starts with `prefix`.
  Router& HandlePrefix(std::string_view prefix, Handler handler,
                       std::vector<std::string> methods = {});

  // Answered when no route takes the request; 404 "404 page not found" by default.
  Router& NotFound(Handler handler);

  void operator()(ResponseWriter& w, Request& r) const;

 private:
  struct Segment {
    std::string text;
    bool variable = false;
  };
  struct Route {
    std::vector<Segment> segments;
    std::string prefix;
    bool isPrefix = false;
    std::vector<std::string> methods;
    Handler handler;
  };

  static bool matches(const Route& route, const Request& r,
                      std::vector<std::pair<std::string_view, std::string_view>>& vars);

  std::vector<Route> routes_;
  Handler notFound_;
};

// Answers 404 with the plain text "404 page not found".
void NotFound(ResponseWriter& w, Request& r);

// Answers `status` with `text` and a line feed as plain text, the way the server writes its own
// errors.
void WriteError(ResponseWriter& w, std::string_view text, unsigned status);

}  // namespace zeltra::http
