// What the tests of the whole server share besides the process: requests on fresh
// connections, and login cookies and tokens made with the test keys.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/app/server_process.hpp"
#include "http/test_client.hpp"
#include "platform/session/cookie_store.hpp"
#include "platform/session/token.hpp"

namespace zeltra::testing {

using http::testing::Answer;
using http::testing::Client;

inline constexpr const char* kCookieName = "login-session";

// A request with a Host header, the given header lines (each ending in "\r\n") and,
// when there is one, the body with its Content-Length.
inline std::string Request(std::string_view method, std::string_view target,
                           std::string_view headers = {}, std::optional<std::string> body = {}) {
  std::string text =
      std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n";
  text += headers;
  if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  text += "\r\n";
  if (body) text += *body;
  return text;
}

// Sends `request` on a connection of its own and reads the answer.
// From the loopback address `from`, when given (a client host of its own). The time
// limit only keeps a hung server from hanging the test: a sanitized build on a busy
// machine takes seconds for a long import.
inline std::optional<Answer> Exchange(const std::string& request, const char* from = nullptr) {
  Client client(ServerProcess::Port(), std::chrono::seconds(30), from);
  return client.RoundTrip(request, request.rfind("HEAD ", 0) == 0);
}

inline std::string CookieHeader(std::string_view cookie) {
  return "Cookie: " + std::string(cookie) + "\r\n";
}

// A token with the claims a login makes, expiring at `exp`.
inline std::string Token(std::chrono::system_clock::time_point exp,
                         std::string_view key = kSigningKey) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(exp.time_since_epoch()).count();
  return session::SignToken({.admin = true, .exp = seconds, .name = "admin"}, key).value();
}

inline std::string ValidToken() {
  return Token(std::chrono::system_clock::now() + std::chrono::hours(24));
}

// "login-session=<value>" for a session holding `token`, saved at `saved`.
inline std::string SessionCookie(std::string token,
                                 session::Clock::time_point saved = session::Clock::now(),
                                 std::string_view key = kSessionKey) {
  session::Session s(kCookieName);
  s.Set("token", std::move(token));
  return std::string(kCookieName) + "=" +
         session::CookieStore(std::string(key)).Encode(s, saved).value();
}

inline std::string LoginCookie() {
  return SessionCookie(ValidToken());
}

// The "name=value" part of the answer's login-session Set-Cookie, or "".
inline std::string SetCookiePair(const Answer& a) {
  std::string field = a.Get("set-cookie");
  if (field.rfind(std::string(kCookieName) + "=", 0) != 0) return {};
  return field.substr(0, field.find(';'));
}

// The token inside a "login-session=<value>" pair, read with the test key;
// nothing when the cookie cannot be read or holds no token.
inline std::optional<std::string> TokenIn(std::string_view pair) {
  auto value = pair.substr(pair.find('=') + 1);
  auto read = session::CookieStore(kSessionKey).Decode(kCookieName, value);
  if (!read) return std::nullopt;
  auto token = read.value().Get("token");
  if (!token) return std::nullopt;
  return std::string(*token);
}

}  // namespace zeltra::testing
