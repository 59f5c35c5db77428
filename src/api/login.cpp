#include "api/login.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <chrono>
#include <memory>
#include <thread>

#include "api/api.hpp"
#include "api/throttle.hpp"
#include "config/settings.hpp"
#include "platform/http/access_log.hpp"
#include "platform/http/redirect.hpp"
#include "platform/http/router.hpp"
#include "platform/http/same_origin.hpp"
#include "platform/log/log.hpp"
#include "platform/session/token.hpp"
#include "renderer/renderer.hpp"

namespace zeltra::api {
namespace {

constexpr std::string_view kAuthenticationFailed = "Authentication failed!";

// Compares in time independent of where the texts differ, or of their lengths.
bool equalSecret(std::string_view a, std::string_view b) {
  unsigned char digestA[SHA256_DIGEST_LENGTH], digestB[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), digestA);
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), digestB);
  return CRYPTO_memcmp(digestA, digestB, sizeof digestA) == 0;
}

// The message as plain text, and in the error headers for the login page's script.
void fail(http::ResponseWriter& w, const Error& error) {
  http::WriteFailure(w, error, 500);
}

// The request's session, or a fresh one when its cookie cannot be read (after a
// change of the session key, say): that must not lock the administrator out.
session::Session requestSession(const http::Request& r) {
  auto found = sessionStore().Get(r, kSessionName);
  if (found) return *found;
  log::Printf("unreadable {} cookie, starting afresh: {}", kSessionName, found.error().message);
  return session::Session(kSessionName);
}

Result<void> saveToken(http::ResponseWriter& w, const http::Request& r, std::string token) {
  session::Session current = requestSession(r);
  current.Set("token", std::move(token));
  return sessionStore().Save(w, current);
}

// Answers a failed step of a login or logout as their own failures are: logged, and
// a plain-text 500, with no cookie.
void failStep(http::ResponseWriter& w, std::string_view step, const Error& error) {
  log::Printf("{}: {}", step, error.message);
  w.Header().Del("Set-Cookie");
  fail(w, error);
}

}  // namespace

Result<User> queryDB(std::string_view username, std::string_view password) {
  // Escaped like the access log's fields, so that a user name cannot forge lines.
  std::string shown;
  http::AppendLogQuoted(shown, username);
  log::Printf("{} {}", shown, config::AdminUsername);
  const std::string& configured = secrets().AdminPassword;
  bool userMatches = username == config::AdminUsername;
  bool passwordMatches = !configured.empty() && equalSecret(password, configured);
  if (!userMatches || !passwordMatches)
    return Error{ErrorCode::kInvalid, std::string(kAuthenticationFailed)};
  return User{std::string(username), true};
}

namespace {

// The signed login token of an authenticated user.
Result<std::string> tokenFor(const User& user) {
  auto expiry =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + kTokenLifetime);
  session::Claims claims{
      .admin = user.Admin, .exp = expiry.time_since_epoch().count(), .name = user.Name};
  return session::SignToken(claims, secrets().signingKey);
}

}  // namespace

Result<std::string> getToken(std::string_view username, std::string_view password) {
  auto user = queryDB(username, password);
  if (!user) return user.error();
  return tokenFor(*user);
}

http::Handler loginHandler() {
  // Failed logins by client address, for as long as the handler lives.
  auto throttle = std::make_shared<LoginThrottle>();
  return [throttle](http::ResponseWriter& w, http::Request& r) {
    // Two short fields: a larger body is refused before it is read.
    if (!r.ReadBody(config::kMaxLoginBodyBytes)) return;
    if (r.method == "GET") {
      if (auto rendered = renderer::Render(w, "login", "login"); !rendered) {
        fail(w, rendered.error());
      }
      return;
    }
    if (r.method != "POST") return;
    std::string address(r.ClientHost());
    auto now = LoginThrottle::Clock::now();
    if (auto wait = throttle->Locked(address, now)) {
      w.Header().Set("Retry-After", std::to_string(wait->count()));
      http::WriteFailure(w,
                         Error{ErrorCode::kUnavailable,
                               "Too many failed logins; try again in " + WaitInWords(*wait) + "."},
                         429);
      return;
    }
    // A login in the second of a logout would be revoked by it: it waits for the next.
    auto nowSecond = [] {
      return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    };
    if (nowSecond().time_since_epoch().count() <= revocation().Before())
      std::this_thread::sleep_until(nowSecond() + std::chrono::seconds(1));
    // Only an attempt that reached the password check counts against the address.
    auto user = queryDB(r.FormValue("username"), r.FormValue("password"));
    if (!user) {
      if (auto lock = throttle->Failed(address, now)) {
        log::Printf("login: {} failed logins from {}; further attempts refused for {} s",
                    LoginThrottle::kFailures, address, lock->count());
      }
      fail(w, user.error());
      return;
    }
    throttle->Succeeded(address);
    auto token = tokenFor(*user);
    if (!token) {
      fail(w, token.error());
      return;
    }
    // A login whose cookie is not saved has not logged anyone in.
    if (auto saved = saveToken(w, r, std::move(*token)); !saved) {
      failStep(w, "login: the session cookie could not be saved", saved.error());
      return;
    }
    http::RedirectWithBody(w, r, "/teachers", 303);
  };
}

http::Handler logoutHandler() {
  return [](http::ResponseWriter& w, http::Request& r) {
    if (!r.ReadBody(config::kMaxLoginBodyBytes)) return;
    // Another site's page (an image, a link) may send the administrator here: that
    // ends nothing. Nor does a request without a valid login revoke anything, or
    // anyone could keep the administrator out.
    if (!http::FromOtherSite(r)) {
      // Every token issued until now is void, the one in this cookie and any copy.
      if (loggedIn(r)) {
        auto now = std::chrono::floor<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        if (auto revoked = revocation().Revoke(now.count()); !revoked) {
          failStep(w, "logout: the logout could not be stored", revoked.error());
          return;
        }
      }
      if (auto saved = saveToken(w, r, ""); !saved) {
        failStep(w, "logout: the session cookie could not be saved", saved.error());
        return;
      }
    }
    http::Redirect(w, r, "/", 303);
  };
}

}  // namespace zeltra::api
