// HTTP cookies: reading the Cookie header and writing Set-Cookie.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/headers.hpp"
#include "platform/http/response_writer.hpp"

namespace zeltra::http {

enum class SameSite { Default, Lax, Strict, None };

// A cookie to set. maxAge: 0 leaves Max-Age out, below 0 deletes the cookie now
// ("Max-Age=0"), above 0 is its lifetime in seconds.
struct Cookie {
  std::string name;
  std::string value;
  std::string path = {};
  std::string domain = {};
  std::optional<std::chrono::system_clock::time_point> expires = std::nullopt;
  int maxAge = 0;
  bool secure = false;
  bool httpOnly = false;
  SameSite sameSite = SameSite::Default;
};

// The well-formed cookies of every Cookie header, as name and value in the order
// sent; only those named `name` when it is not empty. Malformed pairs are skipped.
std::vector<std::pair<std::string, std::string>> ReadCookies(const Headers& header,
                                                             std::string_view name = {});

// The value of a Set-Cookie header for `cookie`; empty when its name is not a token.
std::string CookieString(const Cookie& cookie);

// Adds a Set-Cookie header for `cookie`; an invalid cookie adds nothing.
void SetCookie(ResponseWriter& w, const Cookie& cookie);

}  // namespace zeltra::http
