/*
 * Turns a session into a signed cookie value and back, and finds that value in request headers.
 * Going out, Save calls SetCookie, which calls Encode to serialize the entries, stamp the time and
 * append the MAC. Coming in, Get finds the cookie with CookieValue and passes it to Decode, which
 * undoes those steps, verifying the MAC before it interprets the timestamp or entries. Both
 * directions build the MAC in the same helper, so a change to its message invalidates cookies
 * already issued.
 */
#include "platform/session/cookie_store.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/session/base64.hpp"

namespace zeltra::session {

namespace {

constexpr std::size_t kMacLength = 32;
// More digits than any time in 64-bit seconds needs.
constexpr std::size_t kMaxTimestampDigits = 18;

std::int64_t unixSeconds(Clock::time_point t) {
  // Floor rounds toward the past even before the epoch: half a second before it gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// IMF-fixdate, as HTTP writes dates: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::int64_t unixTime) {
  // Fixed English names keep the date independent of the process locale. Weekdays count from
  // Sunday as 0, while months count from 1, hence the - 1 below.
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  using namespace std::chrono;
  sys_seconds t{seconds{unixTime}};
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss hms{t - day};
  weekday wd{day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace

std::optional<std::string_view> Session::Get(std::string_view key) const {
  // Entries compares with std::less<>, so the view is looked up without building a std::string.
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // The view points into the stored string: it must not be used after the entry is Set again or
  // the session is destroyed.
  return std::string_view(it->second);
}

void Session::Set(std::string_view key, std::string value) {
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
    return;
  }
  it->second = std::move(value);
}

std::string CookieStore::mac(std::string_view name, std::string_view timestamp,
                             std::string_view entries) const {
  std::string message;
  message.reserve(name.size() + timestamp.size() + entries.size() + 2);
  // The name is signed although the value does not carry it, so a value issued for one session
  // name fails under another.
  message.append(name).append("|").append(timestamp).append("|").append(entries);
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
       reinterpret_cast<unsigned char*>(out.data()), &length);
  out.resize(length);
  return out;
}

Result<Session> CookieStore::Get(const http::Request& request, std::string_view name,
                                 Clock::time_point now) const {
  // The first cookie with the name decides: if it cannot be decoded, its error is returned and
  // later headers are not tried.
  for (const std::string& header : request.header.Values("Cookie")) {
    if (auto value = CookieValue(header, name)) return Decode(name, *value, now);
  }
  return Session(std::string(name));
}

Result<Session> CookieStore::Decode(std::string_view name, std::string_view value,
                                    Clock::time_point now) const {
  if (value.size() > kMaxValueLength)
    return Error{ErrorCode::kTooLarge, "session: cookie value too long"};
  auto decoded = Base64URLDecode(value, Padding::kWith);
  if (!decoded) return Error{ErrorCode::kInvalid, "session: cookie value is not base64url"};

  std::string_view rest(*decoded);
  auto first = rest.find('|');
  if (first == std::string_view::npos)
    return Error{ErrorCode::kInvalid, "session: cookie value is malformed"};
  std::string_view timestamp = rest.substr(0, first);
  rest.remove_prefix(first + 1);
  auto second = rest.find('|');
  if (second == std::string_view::npos)
    return Error{ErrorCode::kInvalid, "session: cookie value is malformed"};
  std::string_view entries = rest.substr(0, second);
  // The MAC is raw bytes and may itself contain '|', so everything after the second separator
  // belongs to it and no further split is made.
  std::string_view givenMac = rest.substr(second + 1);

  std::string wantMac = mac(name, timestamp, entries);
  // Both lengths are checked first because CRYPTO_memcmp reads kMacLength bytes from each side. It
  // takes the same time wherever the bytes differ, so timing does not tell how much of a guess
  // matched.
  if (givenMac.size() != kMacLength || wantMac.size() != kMacLength ||
      CRYPTO_memcmp(givenMac.data(), wantMac.data(), kMacLength) != 0) {
    return Error{ErrorCode::kInvalid, "session: cookie signature is not valid"};
  }

  // std::from_chars would accept a leading minus and stop quietly at the first non-digit, so the
  // form is checked beforehand. At most 18 digits also fit in 64 bits, so the parse below cannot
  // overflow.
  if (!allDigits(timestamp) || timestamp.size() > kMaxTimestampDigits) {
    return Error{ErrorCode::kInvalid, "session: cookie timestamp is not valid"};
  }
  std::int64_t saved = 0;
  std::from_chars(timestamp.data(), timestamp.data() + timestamp.size(), saved);
  // A cookie saved exactly 2592000 seconds (30 days) ago still passes; one second older is
  // expired.
  if (saved < unixSeconds(now) - kMaxAge.count())
    return Error{ErrorCode::kTimeout, "session: cookie expired"};
  // Saved later than now, beyond what clocks of two machines differ by: not ours.
  if (saved > unixSeconds(now) + kClockSkew.count())
    return Error{ErrorCode::kInvalid, "session: cookie timestamp is in the future"};

  auto bytes = Base64URLDecode(entries, Padding::kWith);
  if (!bytes) return Error{ErrorCode::kInvalid, "session: cookie entries are not base64url"};
  auto values = DecodeEntries(*bytes);
  if (!values) return Error{ErrorCode::kInvalid, "session: cookie entries are not readable"};
  return Session(std::string(name), std::move(*values));
}

Result<std::string> CookieStore::Encode(const Session& session, Clock::time_point now) const {
  // This inner base64 keeps '|' out of the entries, so Decode can split at the separators. The
  // outer one below makes the raw MAC bytes fit for a cookie.
  std::string entries = Base64URLEncode(EncodeEntries(session.Values()), Padding::kWith);
  std::string timestamp = std::to_string(unixSeconds(now));
  std::string signedText =
      timestamp + "|" + entries + "|" + mac(session.Name(), timestamp, entries);
  std::string value = Base64URLEncode(signedText, Padding::kWith);
  // The limit applies after both encodings: 4096 characters hold 3072 signed bytes. With a
  // 10-digit timestamp, two separators and a 32-byte MAC, 3028 remain for the inner base64, or
  // 2271 bytes of serialized entries.
  if (value.size() > kMaxValueLength)
    return Error{ErrorCode::kTooLarge, "session: encoded cookie value too long"};
  return value;
}

Result<std::string> CookieStore::SetCookie(const Session& session, Clock::time_point now) const {
  auto value = Encode(session, now);
  if (!value) return value.error();
  std::string out = session.Name() + "=" + *value;
  out += "; Path=/";
  // Encode stamped the value with the same `now`, so the browser's expiry and the one Decode
  // enforces agree.
  out += "; Expires=" + httpDate(unixSeconds(now) + kMaxAge.count());
  out += "; Max-Age=" + std::to_string(kMaxAge.count());
  out += "; HttpOnly; SameSite=Lax";
  if (options_.secure) out += "; Secure";
  return out;
}

Result<void> CookieStore::Save(http::ResponseWriter& w, const Session& session,
                               Clock::time_point now) const {
  auto field = SetCookie(session, now);
  if (!field) return field.error();
  w.Header().Add("Set-Cookie", *field);
  return {};
}

std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    // Only the first '=' splits the pair, so the padding at the end of a base64 value stays part
    // of it.
    auto eq = pair.find('=');
    if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != name) continue;
    std::string_view value = trim(pair.substr(eq + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace zeltra::session
