/*
 * Checks that SignToken writes an exact HS256 token, and that CheckToken and CheckLoginToken
 * accept a token or refuse it for the right reason. Tokens come from two sources: signedAt goes
 * through SignToken, while handMade computes the HMAC directly with OpenSSL, so a test can pair
 * odd headers or claims with a correct signature. The checks take the current time as an argument,
 * set relative to kAtLogin, so results do not depend on the real clock.
 */
#include "platform/session/token.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "platform/session/base64.hpp"

namespace zeltra::session {
namespace {

using std::chrono::seconds;

constexpr std::int64_t kLogin = 1700000000;
const std::chrono::system_clock::time_point kAtLogin{seconds{kLogin}};
constexpr std::string_view kKey = "signing key for the tests";

// Compact tokens carry no padding; the row "padded part" below shows that a trailing = gets a
// token refused.
std::string b64(std::string_view s) {
  return Base64URLEncode(s, Padding::kWithout);
}

// A token assembled by hand: any header, any claims, signed with any HMAC digest.
std::string handMade(std::string_view header, std::string_view claims,
                     const EVP_MD* md = EVP_sha256(), std::string_view key = kKey) {
  // The MAC covers the encoded text including its dot, not the raw JSON, so the same string must
  // stand in front of the signature.
  std::string input = b64(header) + "." + b64(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &n);
  // The length is passed explicitly because a digest may contain zero bytes; n is 32 for SHA-256,
  // 48 for SHA-384 and 64 for SHA-512.
  return input + "." + b64(std::string_view(reinterpret_cast<char*>(mac), n));
}

// Compared byte for byte with the header SignToken writes, so member order and spacing matter.
constexpr std::string_view kHS256 = R"({"alg":"HS256","typ":"JWT"})";

// The token lasts 86400 seconds: for kLogin, exp is 1700086400, the number spelled out in the
// expected claims below.
std::string signedAt(std::int64_t login) {
  auto token = SignToken({.admin = true, .exp = login + 86400, .name = "admin"}, kKey);
  EXPECT_TRUE(token.has_value());
  return token.value();
}

TEST(TokenTest, SignedFormIsExact) {
  std::string token = signedAt(kLogin);
  auto dot1 = token.find('.');
  auto dot2 = token.find('.', dot1 + 1);
  // With no dot at all, dot1 is npos, dot1 + 1 wraps to 0 and the second search fails too, so this
  // one check covers both dots.
  ASSERT_NE(dot2, std::string::npos);
  EXPECT_EQ(Base64URLDecode(token.substr(0, dot1), Padding::kWithout), kHS256);
  EXPECT_EQ(Base64URLDecode(token.substr(dot1 + 1, dot2 - dot1 - 1), Padding::kWithout),
            R"({"admin":true,"exp":1700086400,"name":"admin"})");
  // The same bytes a hand-made HS256 token has: the signature is plain HMAC-SHA256.
  EXPECT_EQ(token, handMade(kHS256, R"({"admin":true,"exp":1700086400,"name":"admin"})"));
}

TEST(TokenTest, SignRefusesWhatCannotBeSigned) {
  EXPECT_FALSE(SignToken({.admin = true, .exp = 1, .name = "x"}, "").has_value());
  // The byte 0xff never occurs in valid UTF-8, so this name cannot become JSON text.
  EXPECT_FALSE(SignToken({.admin = true, .exp = 1, .name = "\xff"}, kKey).has_value());
}

TEST(TokenTest, ExpiryIsTheLastValidSecond) {
  std::string token = signedAt(kLogin);
  EXPECT_TRUE(CheckToken(token, kKey, kAtLogin));
  EXPECT_TRUE(CheckToken(token, kKey, kAtLogin + seconds{86400}));
  // Fractions of a second do not count: 1700086400.999 still passes, and 1700086401 is the first
  // moment refused.
  EXPECT_TRUE(CheckToken(token, kKey, kAtLogin + seconds{86400} + std::chrono::milliseconds{999}));
  auto late = CheckToken(token, kKey, kAtLogin + seconds{86401});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "token: expired");
}

TEST(TokenTest, RefusedTokens) {
  const std::string good = signedAt(kLogin);
  const std::string claims = R"({"admin":true,"exp":1700086400,"name":"admin"})";
  struct Case {
    std::string name;
    std::string token;
    std::string error;
  };
  // Rows with a wrong alg are still signed, so the algorithm check alone must refuse them. A
  // header of "a" uses a legal digit and passes the form check, but one digit holds 6 bits, less
  // than a byte, so decoding fails. The changed signature alters the next to last digit because
  // the last of its 43 digits carries only 4 digest bits and 2 unused ones.
  const Case cases[] = {
      {"other key", handMade(kHS256, claims, EVP_sha256(), "another key"),
       "token: signature is not valid"},
      {"alg none without signature", b64(R"({"alg":"none","typ":"JWT"})") + "." + b64(claims) + ".",
       "token: not in compact form"},
      {"alg none with a signature", handMade(R"({"alg":"none","typ":"JWT"})", claims),
       "token: algorithm is not HS256"},
      {"alg HS384", handMade(R"({"alg":"HS384","typ":"JWT"})", claims, EVP_sha384()),
       "token: algorithm is not HS256"},
      {"alg HS512", handMade(R"({"alg":"HS512","typ":"JWT"})", claims, EVP_sha512()),
       "token: algorithm is not HS256"},
      {"alg RS256 signed with the HMAC key", handMade(R"({"alg":"RS256","typ":"JWT"})", claims),
       "token: algorithm is not HS256"},
      {"alg in lower case", handMade(R"({"alg":"hs256","typ":"JWT"})", claims),
       "token: algorithm is not HS256"},
      {"alg missing", handMade(R"({"typ":"JWT"})", claims), "token: algorithm is not HS256"},
      {"alg not a string", handMade(R"({"alg":1})", claims), "token: algorithm is not HS256"},
      {"header not JSON", handMade("alg:HS256", claims), "token: header is not a JSON object"},
      {"header an array", handMade(R"(["HS256"])", claims), "token: header is not a JSON object"},
      {"claims not JSON", handMade(kHS256, "{admin"), "token: claims are not a JSON object"},
      {"claims an array", handMade(kHS256, "[1]"), "token: claims are not a JSON object"},
      {"two parts", good.substr(0, good.rfind('.')), "token: not in compact form"},
      {"four parts", good + ".abc", "token: not in compact form"},
      {"empty", "", "token: not in compact form"},
      {"padded part", b64(kHS256) + "=." + good.substr(good.find('.') + 1),
       "token: not in compact form"},
      {"bad base64 digit", "ab$c." + good.substr(good.find('.') + 1), "token: not in compact form"},
      {"header of impossible length", "a." + good.substr(good.find('.') + 1),
       "token: header is not base64url"},
      {"changed signature",
       good.substr(0, good.size() - 2) + (good[good.size() - 2] == 'A' ? "B" : "A") + good.back(),
       "token: signature is not valid"},
      {"claims swapped",
       b64(kHS256) + "." + b64(R"({"admin":true,"exp":1900000000,"name":"admin"})") +
           good.substr(good.rfind('.')),
       "token: signature is not valid"},
      {"expired a second ago", handMade(kHS256, R"({"exp":1699999999})"), "token: expired"},
      {"exp a text", handMade(kHS256, R"({"exp":"1800000000"})"),
       "token: claim exp is not a number"},
      {"iat in the future", handMade(kHS256, R"({"exp":1800000000,"iat":1700000001})"),
       "token: issued in the future"},
      {"nbf in the future", handMade(kHS256, R"({"nbf":1700000001})"), "token: not valid yet"},
      {"nbf a boolean", handMade(kHS256, R"({"nbf":true})"), "token: claim nbf is not a number"},
  };
  for (const Case& c : cases) {
    auto failure = CheckToken(c.token, kKey, kAtLogin);
    // Must stop the test here, since error() is read next and an accepted token has none.
    ASSERT_FALSE(failure) << c.name;
    EXPECT_EQ(failure.error().message, c.error) << c.name;
  }
  EXPECT_FALSE(CheckToken(good, "", kAtLogin)) << "an empty key verifies nothing";
}

TEST(TokenTest, AcceptedTimeClaims) {
  // No time claim is required, and 0 counts as not set: taken as a time, exp 0 would be long past.
  // Values equal to the current second pass, as do a fractional exp and the largest 64-bit one.
  const char* claims[] = {
      R"({})",
      R"({"exp":0,"iat":0,"nbf":0})",
      R"({"exp":1700000000,"iat":1700000000,"nbf":1700000000})",
      R"({"exp":1700000000.5,"iat":1699999999})",
      R"({"exp":9223372036854775807})",
  };
  for (const char* c : claims) EXPECT_TRUE(CheckToken(handMade(kHS256, c), kKey, kAtLogin)) << c;
}

// The gate's check: a login token must expire.
TEST(TokenTest, LoginTokensNeedAnExpiry) {
  struct Case {
    const char* claims;
    std::int64_t exp;  // 0: refused
  };
  // The last two rows would pass CheckToken; here a missing exp and an exp of 0 are both refused.
  const Case cases[] = {
      {R"({"admin":true,"exp":1700086400,"name":"admin"})", 1700086400},
      {R"({"admin":true,"name":"admin"})", 0},
      {R"({"admin":true,"exp":0,"name":"admin"})", 0},
  };
  for (const auto& c : cases) {
    auto exp = CheckLoginToken(handMade(kHS256, c.claims), kKey, kAtLogin);
    EXPECT_EQ(exp.has_value(), c.exp != 0) << c.claims;
    // EXPECT_EQ does not stop the test, so the result is dereferenced only when it holds a value.
    if (exp) {
      EXPECT_EQ(*exp, c.exp) << c.claims;
    }
  }
  // Having an expiry is not enough; this one lies a second before kAtLogin.
  EXPECT_FALSE(CheckLoginToken(handMade(kHS256, R"({"exp":1699999999})"), kKey, kAtLogin));
}

}  // namespace
}  // namespace zeltra::session
