/*
 * Carries one message from an action's answer to the next page in a signed cookie. SetNotice packs
 * the text, the optional undo address and an expiry into a session, encodes it and sets the
 * cookie. TakeNotice, on a page navigation, clears that cookie, then decodes the request's copy
 * and checks the expiry. Both build the cookie through noticeCookie, so the clearing one has the
 * same name and path as the one it removes.
 */
#include "api/notice.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "api/api.hpp"
#include "config/settings.hpp"
#include "platform/http/cookie.hpp"
#include "platform/log/log.hpp"

namespace zeltra::api {
namespace {

std::int64_t secondsOf(session::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The notice cookie with `value`, for `lifetime`; a negative one clears it.
http::Cookie noticeCookie(std::string value, int lifetime) {
  return {.name = kNoticeName,
          .value = std::move(value),
          .path = "/",
          .maxAge = lifetime,
          .secure = config::kSecureCookie,
          .httpOnly = true,
          .sameSite = http::SameSite::Lax};
}

}  // namespace

void SetNotice(http::ResponseWriter& w, std::string text, std::string undoURL) {
  const auto now = session::Clock::now();
  session::Session notice(kNoticeName);
  notice.Set("text", std::move(text));
  if (!undoURL.empty()) notice.Set("undo", std::move(undoURL));
  // The expiry also travels inside the value, so TakeNotice need not rely on the browser dropping
  // the cookie: set at second 1000, the message passes through 1060 and fails from 1061.
  notice.Set("until", std::to_string(secondsOf(now + kNoticeLifetime)));
  auto value = sessionStore().Encode(notice, now);
  if (!value) {
    // Too long for a cookie: the action is done all the same, only its word is lost.
    log::Printf("notice left out: {}", value.error().message);
    return;
  }
  http::SetCookie(w, noticeCookie(std::move(*value), static_cast<int>(kNoticeLifetime.count())));
}

ActionNotice TakeNotice(http::ResponseWriter& w, const http::Request& r) {
  if (http::ReadCookies(r.header, kNoticeName).empty()) return {};
  const std::string mode = r.header.Get("Sec-Fetch-Mode");
  // A missing header counts as a navigation, for browsers that do not send it.
  if (!mode.empty() && mode != "navigate") return {};
  // Cleared before decoding, so a message that turns out expired or unreadable goes too.
  http::SetCookie(w, noticeCookie({}, -1));
  auto found = sessionStore().Get(r, kNoticeName);
  if (!found) return {};
  const std::string_view until = found->Get("until").value_or("");
  std::int64_t last = 0;
  auto [end, fault] = std::from_chars(until.data(), until.data() + until.size(), last);
  // An empty "until" makes from_chars fail, and the end pointer catches trailing characters, as in
  // "1060x".
  if (fault != std::errc() || end != until.data() + until.size() ||
      secondsOf(session::Clock::now()) > last) {
    return {};
  }
  return {std::string(found->Get("text").value_or("")),
          std::string(found->Get("undo").value_or(""))};
}

}  // namespace zeltra::api
