/*
 * Checks a store that keeps the session itself in the cookie, signed with HMAC-SHA256, by passing
 * values through it and by feeding it values built by hand. The outer base64url text holds
 * timestamp, entries and MAC joined by "|", with the entries encoded once more inside. Decoding is
 * expected to go from the outer text to the signature, then to the timestamp, and last to the
 * entries, and each step has its own error message. A second, independent signer in the tests gets
 * past the signature to the later steps. Time is passed in as an argument, so the age limits are
 * tested to the second.
 */
#include "platform/session/cookie_store.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "platform/session/base64.hpp"

namespace zeltra::session {
namespace {

using std::chrono::seconds;

// A fixed instant, 14 November 2023 22:13:20 UTC. The timestamps and the expiry date written out
// in the tests are derived from it and have to change along with it.
const Clock::time_point kNow{seconds{1700000000}};
constexpr std::string_view kKey = "session key for the tests";
constexpr std::string_view kName = "login-session";

// Returns the raw 32 bytes of the digest, not hex. They can contain any value, "|" and zero
// included, so the length is passed on explicitly.
std::string hmacSHA256(std::string_view key, std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

// A value built by hand, signed correctly, so that the checks after the MAC can be
// reached with contents the store itself would never write.
std::string signedValue(std::string_view timestamp, std::string_view entriesBytes,
                        std::string_view key = kKey, std::string_view name = kName) {
  std::string b = Base64URLEncode(entriesBytes, Padding::kWith);
  std::string t(timestamp);
  // The cookie's name is part of the signed text but not of the value, so a value signed for one
  // cookie does not pass under another name. The text signed is the encoded form of the entries,
  // not their bytes.
  std::string m = hmacSHA256(key, std::string(name) + "|" + t + "|" + b);
  return Base64URLEncode(t + "|" + b + "|" + m, Padding::kWith);
}

class CookieStoreTest : public ::testing::Test {
 protected:
  // A value written by the store itself; another instant in "at" gives one that is older or newer
  // than kNow.
  std::string saved(Clock::time_point at = kNow) {
    Session s{std::string(kName)};
    s.Set("token", "header.claims.signature");
    auto value = store.Encode(s, at);
    EXPECT_TRUE(value.has_value());
    return value.value();
  }

  CookieStore store{std::string(kKey)};
};

TEST_F(CookieStoreTest, RoundTripThroughTheRequestCookieHeader) {
  Session s{std::string(kName)};
  s.Set("token", "abc");
  // The length is given because the text contains a zero byte. The "|" and "=" in it also occur in
  // the cookie's own format, and must come back as plain data.
  s.Set("binary", std::string("a|b\0c\xff=", 7));
  s.Set("empty", "");
  // Setting a key again replaces its value, so the session holds three entries here, not four.
  s.Set("token", "replaced");

  auto field = store.SetCookie(s, kNow);
  ASSERT_TRUE(field.has_value()) << field.error().message;
  std::string prefix = std::string(kName) + "=";
  ASSERT_EQ(field.value().rfind(prefix, 0), 0u);
  // The value ends at the first ";", which is not a base64url character. A search for "=" would
  // not do, since padding may end the value.
  std::string value = field.value().substr(prefix.size(), field.value().find(';') - prefix.size());

  http::Request r;
  r.header.Add("Cookie", "theme=dark; " + prefix + value + "; other=1");
  auto got = store.Get(r, kName, kNow + seconds{60});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got.value().Name(), kName);
  EXPECT_EQ(got.value().Values(), s.Values());
  EXPECT_EQ(got.value().Get("token"), "replaced");
  EXPECT_FALSE(got.value().Get("missing"));
}

TEST_F(CookieStoreTest, SetCookieAttributes) {
  auto field = store.SetCookie(Session{std::string(kName)}, kNow);
  ASSERT_TRUE(field.has_value());
  // The expected text encodes the session a second time, which works because the same session, key
  // and instant give the same value. 2592000 seconds are 30 days, which leads from kNow to 14
  // December at the same time of day.
  EXPECT_EQ(field.value(), std::string(kName) + "=" +
                               store.Encode(Session{std::string(kName)}, kNow).value() +
                               "; Path=/; Expires=Thu, 14 Dec 2023 22:13:20 GMT"
                               "; Max-Age=2592000; HttpOnly; SameSite=Lax");

  CookieStore secure(std::string(kKey), {.secure = true});
  auto marked = secure.SetCookie(Session{std::string(kName)}, kNow);
  ASSERT_TRUE(marked.has_value());
  EXPECT_TRUE(marked.value().ends_with("; HttpOnly; SameSite=Lax; Secure")) << marked.value();
}

TEST_F(CookieStoreTest, SaveAddsTheHeaderField) {
  http::ResponseWriter w;
  Session s{std::string(kName)};
  ASSERT_TRUE(store.Save(w, s, kNow));
  EXPECT_EQ(w.Header().Get("Set-Cookie"), store.SetCookie(s, kNow).value());
}

TEST_F(CookieStoreTest, NoCookieGivesAFreshSession) {
  struct Case {
    const char* cookieHeader;  // nullptr: no Cookie field
  };
  // No field, an empty one, a longer name that merely begins with ours, and the bare name without
  // "=" all count as no cookie: the result is an empty session, not an error.
  for (const Case& c :
       {Case{nullptr}, Case{""}, Case{"other=1; login-sessionx=2"}, Case{"login-session"}}) {
    http::Request r;
    if (c.cookieHeader) r.header.Add("Cookie", c.cookieHeader);
    auto got = store.Get(r, kName, kNow);
    ASSERT_TRUE(got.has_value()) << (c.cookieHeader ? c.cookieHeader : "(none)");
    EXPECT_TRUE(got.value().Values().empty());
    EXPECT_EQ(got.value().Name(), kName);
  }
}

TEST_F(CookieStoreTest, PresentButUnreadableCookieIsAnError) {
  http::Request r;
  // Unlike a missing cookie, one that is there but cannot be read must not pass for a fresh
  // session.
  r.header.Add("Cookie", "login-session=garbage");
  EXPECT_FALSE(store.Get(r, kName, kNow).has_value());
}

TEST_F(CookieStoreTest, EveryOneCharacterChangeIsUnreadable) {
  std::string value = saved();
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=";
  for (std::size_t i = 0; i < value.size(); ++i) {
    // At every position the next character of the alphabet is tried, then 'A' and '='. The
    // neighbour often differs in just the lowest bit, which a lenient decoder would drop at the
    // end of the text. A replacement equal to the original is skipped, since that value is still
    // valid.
    for (char d : {digits[(digits.find(value[i]) + 1) % digits.size()], 'A', '='}) {
      if (d == value[i]) continue;
      std::string changed = value;
      changed[i] = d;
      EXPECT_FALSE(store.Decode(kName, changed, kNow).has_value())
          << "position " << i << " to " << d;
    }
  }
}

TEST_F(CookieStoreTest, RefusedValues) {
  std::string value = saved();
  // One entry, t = v: version 1, count 1, then for key and value each a tag 1, a length 1 and the
  // byte. With readable entries, the signed cases below can fail only at the timestamp or the
  // signature.
  std::string entries = std::string("\x01\x01\x01\x01t\x01\x01v", 8);
  struct Case {
    std::string name;
    std::string value;
    std::string error;
  };
  // A saved value packs 10 + 1 + 48 + 1 + 32 = 92 bytes into 124 characters. One less is no
  // multiple of four. Four less still decodes, but the MAC has 30 bytes. Half, rounded down to 60,
  // decodes to 45 bytes that end within the entries, before the second "|". The expired stamp is
  // kNow minus 2592000, less one second more.
  const Case cases[] = {
      {"empty", "", "session: cookie value is malformed"},
      {"truncated by one", value.substr(0, value.size() - 1),
       "session: cookie value is not base64url"},
      {"truncated by four", value.substr(0, value.size() - 4),
       "session: cookie signature is not valid"},
      {"truncated to half", value.substr(0, value.size() / 2 / 4 * 4),
       "session: cookie value is malformed"},
      {"too long", std::string(4100, 'A'), "session: cookie value too long"},
      {"bad base64", "a*b=", "session: cookie value is not base64url"},
      {"without padding", std::string(Base64URLEncode("1|2|3", Padding::kWithout)),
       "session: cookie value is not base64url"},
      {"one part", Base64URLEncode("1700000000", Padding::kWith),
       "session: cookie value is malformed"},
      {"two parts", Base64URLEncode("1700000000|AQA=", Padding::kWith),
       "session: cookie value is malformed"},
      {"bad mac", Base64URLEncode("1700000000|AQA=|" + std::string(32, 'x'), Padding::kWith),
       "session: cookie signature is not valid"},
      {"other key", signedValue("1700000000", entries, "another key"),
       "session: cookie signature is not valid"},
      {"other cookie name", signedValue("1700000000", entries, kKey, "other"),
       "session: cookie signature is not valid"},
      {"signed sign", signedValue("+1700000000", entries),
       "session: cookie timestamp is not valid"},
      {"signed letters", signedValue("17000000x0", entries),
       "session: cookie timestamp is not valid"},
      {"signed empty timestamp", signedValue("", entries),
       "session: cookie timestamp is not valid"},
      {"signed huge timestamp", signedValue(std::string(40, '9'), entries),
       "session: cookie timestamp is not valid"},
      {"expired", signedValue("1697407999", entries), "session: cookie expired"},
  };
  for (const Case& c : cases) {
    auto got = store.Decode(kName, c.value, kNow);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message, c.error) << c.name;
  }
}

TEST_F(CookieStoreTest, MaximumAge) {
  struct Case {
    seconds age;
    bool readable;
  };
  // The limit itself is still readable and one second beyond it is not. A negative age is a value
  // stamped ahead of the clock, here by exactly the skew allowed.
  for (const Case& c : {Case{seconds{0}, true}, Case{seconds{2592000}, true},
                        Case{seconds{2592001}, false}, Case{-kClockSkew, true}}) {
    auto got = store.Decode(kName, saved(kNow - c.age), kNow);
    EXPECT_EQ(got.has_value(), c.readable) << c.age.count();
    if (!got.has_value()) {
      EXPECT_EQ(got.error().message, "session: cookie expired");
    }
  }
  // Fractions of a second do not count: the value is stamped in whole seconds.
  EXPECT_TRUE(
      store.Decode(kName, saved(kNow - seconds{2592000}), kNow + std::chrono::milliseconds{999})
          .has_value());
}

// A timestamp ahead of the clock is allowed the skew between machines, no more.
TEST_F(CookieStoreTest, TimestampsFromTheFutureAreRefused) {
  // The skew is inclusive: exactly kClockSkew ahead passes, one second more is refused with a
  // message of its own instead of "expired".
  EXPECT_TRUE(store.Decode(kName, saved(kNow + kClockSkew), kNow).has_value());
  auto ahead = store.Decode(kName, saved(kNow + kClockSkew + seconds{1}), kNow);
  ASSERT_FALSE(ahead.has_value());
  EXPECT_EQ(ahead.error().message, "session: cookie timestamp is in the future");
}

TEST_F(CookieStoreTest, HostileEntriesBehindAValidSignature) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each text breaks one rule of the entries format. The count of five is followed by a single
  // entry; the huge count is the varint ff ff ff ff 0f, which is 4294967295, with nothing behind
  // it. A repeated key and bytes left over are refused too, so a session has no second spelling.
  const Case cases[] = {
      {"nothing", ""},
      {"unknown version", std::string("\x02\x00", 2)},
      {"count past the end", std::string("\x01\x05\x01\x00\x01\x00", 6)},
      {"huge count", std::string("\x01\xff\xff\xff\xff\x0f", 6)},
      {"varint too long", std::string("\x01\x01\x01\xff\xff\xff\xff\xff\x01", 9)},
      {"length past the end", std::string("\x01\x01\x01\x7fkey\x01\x00", 8)},
      {"unknown tag", std::string("\x01\x01\x02\x01k\x01\x01v", 8)},
      {"missing value", std::string("\x01\x01\x01\x01k", 5)},
      {"repeated key", std::string("\x01\x02\x01\x01k\x01\x01v\x01\x01k\x01\x01w", 15)},
      {"trailing bytes", std::string("\x01\x00\x00", 3)},
  };
  for (const Case& c : cases) {
    // The stamp equals kNow, so the age check passes and the entries are what fails.
    auto got = store.Decode(kName, signedValue("1700000000", c.bytes), kNow);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message, "session: cookie entries are not readable") << c.name;
  }
  // The entries text itself must be canonical base64url.
  auto got = store.Decode(
      kName,
      [] {
        // Both spellings stand for the bytes 01 00, version 1 and no entries: B differs from A
        // just in a bit that lies beyond the second byte. The MAC is made over the altered text,
        // so the signature holds and the decoder has to object by itself.
        std::string b = "AQB=";  // "AQA=" with a stray bit
        std::string t = "1700000000";
        return Base64URLEncode(
            t + "|" + b + "|" + hmacSHA256(kKey, std::string(kName) + "|" + t + "|" + b),
            Padding::kWith);
      }(),
      kNow);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "session: cookie entries are not base64url");
}

TEST_F(CookieStoreTest, OversizedSessionIsNotSaved) {
  Session s{std::string(kName)};
  // Encoding twice makes it grow: 3000 characters become 3012 bytes of entries, 4016 characters of
  // base64url, 4060 bytes with timestamp and MAC, and 5416 characters in the end.
  s.Set("token", std::string(3000, 'x'));
  auto value = store.Encode(s, kNow);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "session: encoded cookie value too long");
  http::ResponseWriter w;
  // A failed Save leaves the response without the field, so no shortened or empty cookie goes out.
  EXPECT_FALSE(store.Save(w, s, kNow));
  EXPECT_FALSE(w.Header().Has("Set-Cookie"));
}

TEST(CookieValueTest, FindsTheFirstCookieOfThatName) {
  struct Case {
    const char* header;
    std::optional<std::string_view> want;
  };
  // Spaces around name and value and a pair of quotes are dropped, names are case-sensitive, and
  // the first match wins. "a=" is a cookie with an empty value, while a bare "a" is none.
  const Case cases[] = {
      {"a=1", "1"},       {"b=2;a=1", "1"}, {" a = 1 ;", "1"},     {"a=\"quoted\"", "quoted"},
      {"a=1; a=2", "1"},  {"a=", ""},       {"A=1", std::nullopt}, {"ab=1; a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CookieValue(c.header, "a"), c.want) << c.header;
}

TEST(Base64URLTest, StrictInBothPaddings) {
  // The bits of fb ff split into 62, 63 and 60, which are "-", "_" and "8"; the first two are the
  // characters in which this alphabet differs from plain base64.
  EXPECT_EQ(Base64URLEncode("\xfb\xff", Padding::kWith), "-_8=");
  EXPECT_EQ(Base64URLEncode("\xfb\xff", Padding::kWithout), "-_8");
  struct Case {
    const char* text;
    Padding padding;
    std::optional<std::string> want;
  };
  // "QQ" and "QR" would both give "A" if the four spare bits were ignored, so the second is
  // refused. Padding must be present or absent exactly as asked, a lone "Q" has too few bits for a
  // byte, and a line break at the end is not skipped.
  const Case cases[] = {
      {"", Padding::kWith, ""},
      {"-_8=", Padding::kWith, "\xfb\xff"},
      {"-_8", Padding::kWithout, "\xfb\xff"},
      {"QQ==", Padding::kWith, "A"},
      {"QQ", Padding::kWithout, "A"},
      {"QR==", Padding::kWith, std::nullopt},
      {"QR", Padding::kWithout, std::nullopt},
      {"QQ", Padding::kWith, std::nullopt},
      {"QQ==", Padding::kWithout, std::nullopt},
      {"Q", Padding::kWithout, std::nullopt},
      {"+/8=", Padding::kWith, std::nullopt},
      {"Q=Q=", Padding::kWith, std::nullopt},
      {"====", Padding::kWith, std::nullopt},
      {"QUJD\n", Padding::kWith, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64URLDecode(c.text, c.padding), c.want) << c.text;
}

}  // namespace
}  // namespace zeltra::session
