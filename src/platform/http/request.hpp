// One HTTP request as a handler sees it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/http/headers.hpp"

namespace zeltra::http {

// Name to values, in the order they were sent.
using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

struct Request {
  std::string method;      // "GET", "POST", ...
  std::string target;      // the request target exactly as received
  std::string path;        // the decoded path of the target
  std::string rawQuery;    // the query of the target, without "?", not decoded
  std::string proto;       // "HTTP/1.1"
  std::string remoteAddr;  // "host:port" of the peer ("[::1]:port" for IPv6)
  // The client's address without port: the peer's, or, when the peer is a trusted
  // proxy, the one it forwarded (see ServerOptions::trustedProxies). Empty in
  // requests made by hand; ClientHost() then tells the peer's.
  std::string clientAddr;
  std::string user;  // the user name of an absolute-form target's user information
  Headers header;
  std::string body;
  std::map<std::string, std::string, std::less<>> pathVars;  // set by the router
  // When the server had read the request's header, before its body; the zero time
  // for requests made by hand.
  std::chrono::system_clock::time_point arrival{};
  // Set by a server that leaves the body unread until a handler asks for it (see
  // ServerOptions::deferBody); reads it into `body`, refusing more than the limit.
  std::function<Result<void>(std::uint64_t limit)> bodyReader;
  // Non-zero once the body could not be read: the server then answers with this
  // status itself, whatever the handler wrote, and the access log leaves the
  // request to the server's own line.
  unsigned refusedWith = 0;

  // Reads the body if the server left it unread; nothing to do otherwise. A body of
  // more than `limit` bytes is refused (413), as is one that does not fit the
  // server's memory for bodies (503); on failure the caller writes nothing more.
  Result<void> ReadBody(std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

  // clientAddr, or the host of remoteAddr when it is empty.
  std::string_view ClientHost() const;

  // A path variable of the matched route, or the empty text.
  std::string PathValue(std::string_view name) const;

  // The value of the first cookie named `name`, if the request carries one.
  std::optional<std::string> Cookie(std::string_view name) const;

  // The fields of a URL-encoded body ("application/x-www-form-urlencoded") of POST,
  // PUT or PATCH; empty for any other request. Nothing when the body does not parse.
  std::optional<Values> PostForm() const;

  // The fields of the query string. Nothing when it does not parse.
  std::optional<Values> Query() const;

  // The first value of field `name` of the URL-encoded body, else of the query
  // string; empty when neither has it. Pairs that do not decode are passed over,
  // so a damaged field does not take the others with it. Only the field asked for
  // is decoded: a large form costs no copies.
  std::string FormValue(std::string_view name) const;
};

// The host of "host:port" or "[v6]:port"; the whole text when it does not split.
std::string_view RemoteHost(std::string_view remote);

}  // namespace zeltra::http
