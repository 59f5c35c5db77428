// The one file that talks to libjwt. libjwt 1.10 signs and verifies; the rules it
// leaves open or applies loosely (which algorithm, how strict the form, the time
// claims) are enforced here around it.
#include "platform/session/token.hpp"

#include <jwt.h>

#include <array>
#include <boost/json.hpp>
#include <cstdlib>
#include <memory>

#include "platform/session/base64.hpp"

namespace zeltra::session {

namespace {

struct JwtFree {
  void operator()(jwt_t* jwt) const { jwt_free(jwt); }
};
struct CharFree {
  void operator()(char* s) const { std::free(s); }
};
using JwtPtr = std::unique_ptr<jwt_t, JwtFree>;
using CharPtr = std::unique_ptr<char, CharFree>;

bool isBase64URLDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Three non-empty parts of base64url digits, separated by ".".
std::optional<std::array<std::string_view, 3>> compactParts(std::string_view token) {
  std::array<std::string_view, 3> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto dot = token.find('.');
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    if (i == 2) dot = token.size();
    parts[i] = token.substr(0, dot);
    if (parts[i].empty()) return std::nullopt;
    for (char c : parts[i]) {
      if (!isBase64URLDigit(c)) return std::nullopt;
    }
    token.remove_prefix(i == 2 ? token.size() : dot + 1);
  }
  return parts;
}

std::optional<boost::json::object> parseObject(std::string_view text) {
  boost::json::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.as_object());
}

// A time claim as a number; nothing for any other JSON type.
std::optional<double> numericDate(const boost::json::value& v) {
  if (v.is_int64()) return static_cast<double>(v.as_int64());
  if (v.is_uint64()) return static_cast<double>(v.as_uint64());
  if (v.is_double()) return v.as_double();
  return std::nullopt;
}

Result<void> checkTimes(const boost::json::object& claims, std::int64_t now) {
  struct Rule {
    const char* claim;
    bool notAfterNow;  // true: must be <= now; false: must be >= now
    const char* failure;
  };
  static constexpr std::array<Rule, 3> kRules = {{
      {"exp", false, "token: expired"},
      {"iat", true, "token: issued in the future"},
      {"nbf", true, "token: not valid yet"},
  }};
  for (const Rule& rule : kRules) {
    auto it = claims.find(rule.claim);
    if (it == claims.end()) continue;
    auto t = numericDate(it->value());
    if (!t)
      return Error{ErrorCode::kInvalid,
                   std::string("token: claim ") + rule.claim + " is not a number"};
    if (*t == 0) continue;
    bool ok = rule.notAfterNow ? *t <= static_cast<double>(now) : *t >= static_cast<double>(now);
    if (!ok) return Error{ErrorCode::kInvalid, rule.failure};
  }
  return {};
}

}  // namespace

Result<std::string> SignToken(const Claims& claims, std::string_view key) {
  if (key.empty()) return Error{"token: no signing key"};
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) return Error{"token: out of memory"};
  JwtPtr jwt(raw);
  // libjwt writes claims with sorted keys, which gives the order admin, exp, name.
  std::string name(claims.name);
  if (jwt_add_grant_bool(jwt.get(), "admin", claims.admin ? 1 : 0) != 0 ||
      jwt_add_grant_int(jwt.get(), "exp", static_cast<long>(claims.exp)) != 0 ||
      jwt_add_grant(jwt.get(), "name", name.c_str()) != 0) {
    return Error{"token: claims cannot be encoded"};
  }
  if (jwt_set_alg(jwt.get(), JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(key.data()),
                  static_cast<int>(key.size())) != 0) {
    return Error{"token: signing key refused"};
  }
  CharPtr text(jwt_encode_str(jwt.get()));
  if (!text) return Error{"token: cannot be signed"};
  return std::string(text.get());
}

namespace {

// The verified claims of a token that passes CheckToken.
Result<boost::json::object> verifiedClaims(std::string_view token, std::string_view key,
                                           std::chrono::system_clock::time_point now) {
  // Without a key libjwt skips the signature check altogether.
  if (key.empty()) return Error{"token: no signing key"};
  auto parts = compactParts(token);
  if (!parts) return Error{ErrorCode::kInvalid, "token: not in compact form"};

  // libjwt reads "alg" without regard to case and accepts "none"; only the exact
  // name counts here, before libjwt chooses how to verify.
  auto headerText = Base64URLDecode((*parts)[0], Padding::kWithout);
  if (!headerText) return Error{ErrorCode::kInvalid, "token: header is not base64url"};
  auto header = parseObject(*headerText);
  if (!header) return Error{ErrorCode::kInvalid, "token: header is not a JSON object"};
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->value().is_string() || alg->value().as_string() != "HS256") {
    return Error{ErrorCode::kInvalid, "token: algorithm is not HS256"};
  }
  auto claimsText = Base64URLDecode((*parts)[1], Padding::kWithout);
  if (!claimsText) return Error{ErrorCode::kInvalid, "token: claims are not base64url"};
  if (!parseObject(*claimsText))
    return Error{ErrorCode::kInvalid, "token: claims are not a JSON object"};
  if (!Base64URLDecode((*parts)[2], Padding::kWithout))
    return Error{ErrorCode::kInvalid, "token: signature is not base64url"};

  std::string text(token);
  jwt_t* raw = nullptr;
  int rc = jwt_decode(&raw, text.c_str(), reinterpret_cast<const unsigned char*>(key.data()),
                      static_cast<int>(key.size()));
  JwtPtr jwt(raw);
  if (rc != 0 || !jwt) return Error{ErrorCode::kInvalid, "token: signature is not valid"};
  if (jwt_get_alg(jwt.get()) != JWT_ALG_HS256)
    return Error{ErrorCode::kInvalid, "token: algorithm is not HS256"};

  // The claims as libjwt read them, so the checks below see what it verified.
  CharPtr verified(jwt_get_grants_json(jwt.get(), nullptr));
  if (!verified) return Error{ErrorCode::kInvalid, "token: claims are not a JSON object"};
  auto claims = parseObject(verified.get());
  if (!claims) return Error{ErrorCode::kInvalid, "token: claims are not a JSON object"};
  auto times =
      checkTimes(*claims, std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count());
  if (!times) return times.error();
  return std::move(*claims);
}

}  // namespace

Result<void> CheckToken(std::string_view token, std::string_view key,
                        std::chrono::system_clock::time_point now) {
  auto claims = verifiedClaims(token, key, now);
  if (!claims) return claims.error();
  return {};
}

Result<std::int64_t> CheckLoginToken(std::string_view token, std::string_view key,
                                     std::chrono::system_clock::time_point now) {
  auto claims = verifiedClaims(token, key, now);
  if (!claims) return claims.error();
  auto exp = claims->find("exp");
  if (exp == claims->end()) return Error{ErrorCode::kInvalid, "token: no expiry"};
  // An integer the clock can reach: a larger one, or a fraction such as 1e300, would
  // overflow on conversion and never expire.
  constexpr std::int64_t kLatest =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::time_point::max().time_since_epoch())
          .count();
  const boost::json::value& value = exp->value();
  if (!value.is_int64() || value.as_int64() <= 0 || value.as_int64() > kLatest)
    return Error{ErrorCode::kInvalid, "token: expiry is not a second the clock can reach"};
  return value.as_int64();
}

}  // namespace zeltra::session
