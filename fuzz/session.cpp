// The session cookie and the login token. The input is read three ways: as a Cookie
// header, cookie value and token, none of which may be accepted under the key (the
// seeds are signed with another one, so nothing the fuzzer makes is ours); as
// session entries and a login name, which round-trip through a cookie and a token
// made with the key; and as edits to those, after which anything still accepted
// must say exactly what was signed.
#include <chrono>
#include <string>
#include <string_view>

#include "check.hpp"
#include "platform/http/cookie.hpp"
#include "platform/http/request.hpp"
#include "platform/session/base64.hpp"
#include "platform/session/cookie_store.hpp"
#include "platform/session/entries.hpp"
#include "platform/session/token.hpp"

namespace {

using namespace zeltra;
using fuzz::Check;
using session::CookieStore;

constexpr std::string_view kKey = "the key of the fuzzed store, never used by the seeds";
constexpr std::string_view kOtherKey = "another key";
constexpr std::string_view kName = "zeltra";
// A fixed clock: the seeds' cookies and tokens are made for it.
const session::Clock::time_point kNow =
    session::Clock::time_point(std::chrono::seconds(1767225600));

// "k=v;k2=v2" as entries (a later key replaces an earlier one).
session::Entries entriesOf(std::string_view text) {
  session::Entries entries;
  while (!text.empty()) {
    std::string_view pair = fuzz::Take(text, ';');
    auto equals = pair.find('=');
    entries[std::string(pair.substr(0, equals))] =
        equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1));
  }
  return entries;
}

// Byte pairs of `edits` as (position, xor) changes to `text`.
std::string edited(std::string text, std::string_view edits) {
  if (text.empty()) return text;
  for (std::size_t i = 0; i + 1 < edits.size(); i += 2) {
    text[static_cast<unsigned char>(edits[i]) % text.size()] ^= edits[i + 1];
  }
  return text;
}

void checkUnsigned(std::string_view text) {
  CookieStore store{std::string(kKey)};
  http::Request request;
  request.header.Set("Cookie", text);
  for (const auto& [name, value] : http::ReadCookies(request.header)) {
    Check(!name.empty() && name.find_first_of("=; ") == std::string::npos,
          "a cookie name is a token", name);
    Check(value.find(';') == std::string::npos, "a cookie value holds no ';'", value);
  }
  if (auto value = session::CookieValue(text, kName)) {
    Check(value->find(';') == std::string_view::npos, "a cookie value holds no ';'");
    Check(!store.Get(request, kName, kNow), "no cookie is accepted unless made with the key", text);
  }
  Check(!store.Decode(kName, text, kNow), "no cookie value is accepted unless made with the key",
        text);
  Check(!session::CheckToken(text, kKey, kNow), "no token is accepted unless made with the key",
        text);

  if (auto entries = session::DecodeEntries(text)) {
    auto again = session::DecodeEntries(session::EncodeEntries(*entries));
    Check(again == entries, "entries read back as they were written");
  }
  for (auto padding : {session::Padding::kWith, session::Padding::kWithout}) {
    std::string encoded = session::Base64URLEncode(text, padding);
    Check(session::Base64URLDecode(encoded, padding) == std::string(text),
          "base64url reads back what it wrote");
  }
}

void checkCookie(const session::Entries& entries, std::string_view edits) {
  CookieStore store{std::string(kKey)};
  auto value = store.Encode(session::Session(std::string(kName), entries), kNow);
  if (!value) {
    Check(value.error().code == ErrorCode::kTooLarge, "a cookie fails only for its length");
    return;
  }
  auto read = store.Decode(kName, *value, kNow);
  Check(bool(read), "a cookie made with the key is accepted");
  Check(read->Values() == entries, "a cookie gives back its entries");
  Check(!CookieStore(std::string(kOtherKey)).Decode(kName, *value, kNow),
        "a cookie is refused under another key");
  Check(!store.Decode("other", *value, kNow), "a cookie is refused under another name");
  Check(!store.Decode(kName, *value, kNow + session::kMaxAge + std::chrono::seconds(1)),
        "a cookie is refused once expired");

  std::string changed = edited(*value, edits);
  if (auto forged = store.Decode(kName, changed, kNow)) {
    Check(forged->Values() == entries, "a changed cookie gives what was signed or nothing",
          changed);
  }
}

void checkToken(std::string_view name, std::string_view edits) {
  session::Claims claims{name.size() % 2 == 1, 1767225600 + 3600, std::string(name)};
  auto token = session::SignToken(claims, kKey);
  if (!token) return;
  auto exp = session::CheckLoginToken(*token, kKey, kNow);
  Check(bool(exp), "a token made with the key is accepted", *token);
  Check(*exp == claims.exp, "a token gives back its expiry");
  Check(!session::CheckToken(*token, kOtherKey, kNow), "a token is refused under another key");
  Check(!session::CheckToken(*token, kKey, kNow + std::chrono::hours(2)),
        "a token is refused once expired");

  std::string changed = edited(*token, edits);
  if (auto forged = session::CheckLoginToken(changed, kKey, kNow)) {
    Check(*forged == claims.exp, "a changed token gives what was signed or nothing", changed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Text(data, size);
  checkUnsigned(text);
  std::string_view rest = text;
  std::string_view entries = fuzz::Take(rest);
  std::string_view edits = rest;
  checkCookie(entriesOf(entries), edits);
  checkToken(entries, edits);
  return 0;
}
