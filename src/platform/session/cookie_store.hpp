// Sessions kept in the browser: a session's entries travel in one cookie, signed
// with HMAC-SHA256 under the store's key (signed, not encrypted: the entries are
// readable by whoever holds the cookie). The server keeps no session state.
//
// Cookie value: base64url(T "|" B "|" M), padded, where B = base64url(entries),
// T = the save time in whole seconds since the Unix epoch and
// M = HMAC-SHA256(key, name "|" T "|" B).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/session/entries.hpp"

namespace zeltra::session {

using Clock = std::chrono::system_clock;

// Lifetime of a cookie from its last save; older values are refused.
inline constexpr std::chrono::seconds kMaxAge{2592000};
// How far a cookie's timestamp may lie ahead of the clock (servers' clocks differ).
inline constexpr std::chrono::seconds kClockSkew{60};
// Longest cookie value written or read.
inline constexpr std::size_t kMaxValueLength = 4096;

// One named session and its entries; values are byte strings.
class Session {
 public:
  explicit Session(std::string name) : name_(std::move(name)) {}
  Session(std::string name, Entries values) : name_(std::move(name)), values_(std::move(values)) {}

  const std::string& Name() const { return name_; }
  const Entries& Values() const { return values_; }

  // The value of `key`, or nothing when the session has no such entry.
  std::optional<std::string_view> Get(std::string_view key) const;
  void Set(std::string_view key, std::string value);

 private:
  std::string name_;
  Entries values_;
};

// How the cookies of a store are marked, beyond what every cookie carries.
struct CookieOptions {
  // Secure: the browser sends the cookie over HTTPS only. For a server behind TLS.
  bool secure = false;
};

class CookieStore {
 public:
  explicit CookieStore(std::string key, CookieOptions options = {})
      : key_(std::move(key)), options_(options) {}

  // The session `name` carried by the request's Cookie header: a fresh empty session
  // when there is no such cookie, an error when there is one that cannot be read.
  Result<Session> Get(const http::Request& request, std::string_view name,
                      Clock::time_point now = Clock::now()) const;

  // The session `name` read from a cookie value.
  Result<Session> Decode(std::string_view name, std::string_view value,
                         Clock::time_point now = Clock::now()) const;

  // The signed cookie value for the session, or an error when it would be longer
  // than kMaxValueLength.
  Result<std::string> Encode(const Session& session, Clock::time_point now = Clock::now()) const;

  // The whole Set-Cookie field value: the signed value, Path=/, Expires and
  // Max-Age for kMaxAge, HttpOnly and SameSite=Lax (the cookie carries the login),
  // and Secure when the options say so.
  Result<std::string> SetCookie(const Session& session, Clock::time_point now = Clock::now()) const;

  // Adds the Set-Cookie field for the session to the answer.
  Result<void> Save(http::ResponseWriter& w, const Session& session,
                    Clock::time_point now = Clock::now()) const;

 private:
  std::string mac(std::string_view name, std::string_view timestamp,
                  std::string_view entries) const;

  std::string key_;
  CookieOptions options_;
};

// The value of the first cookie called `name` in a Cookie header value, if any.
std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name);

}  // namespace zeltra::session
