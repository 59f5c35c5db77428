// The login token: a JSON Web Token (RFC 7519) in compact form, signed with
// HMAC-SHA256 (RFC 7515). The token is handled as a byte string.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace zeltra::session {

struct Claims {
  bool admin = false;
  std::int64_t exp = 0;  // expiry, seconds since the Unix epoch
  std::string name;
};

// The compact token with header {"alg":"HS256","typ":"JWT"} and the claims in the
// key order admin, exp, name.
Result<std::string> SignToken(const Claims& claims, std::string_view key);

// Succeeds when the token is in compact form, its header names exactly HS256, its
// signature verifies with `key`, "exp" (when present and not 0) is at or after the
// current second and "iat" and "nbf" (when present and not 0) are at or before it.
Result<void> CheckToken(
    std::string_view token, std::string_view key,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// CheckToken, and the token must carry an "exp" that is a whole number of seconds
// after the epoch within the clock's range, which it returns: a login token that
// never expires is refused.
Result<std::int64_t> CheckLoginToken(
    std::string_view token, std::string_view key,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace zeltra::session
