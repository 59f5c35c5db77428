// The router: an ordered list of routes, each a path template, an optional method
// list and a handler. The request path is cleaned first (a different clean path
// is answered 301); then the first route, in registration order, whose template
// matches the whole path and whose method list admits the method, gets the request.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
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

// WriteError with the error's message as the text, and its code and message in the
// error headers as well.
void WriteFailure(ResponseWriter& w, const Error& error, unsigned status);

// The fixed lower-case name of a code in the error headers: "failed", "not_found",
// "invalid", "too_large", "unavailable", "timeout", "database".
std::string_view ErrorCodeName(ErrorCode code);

// Sets the headers from which a script reads a failed answer, so that none depends on
// the body's wording: X-Error-Code, the code's name, and X-Error-Message, the message
// percent-encoded as UTF-8 (a byte that is not is sent as U+FFFD), which keeps any text
// intact on a header line.
void SetErrorHeaders(ResponseWriter& w, const Error& error);

}  // namespace zeltra::http
