// The route table, the login gate, the panic guard and the static files of the
// real server. Each route tells that it took a request by its answer.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/settings.hpp"
#include "http/app/app_client.hpp"
#include "platform/session/base64.hpp"
#include "platform/session/entries.hpp"
#include "support/test_database.hpp"

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;

// Logouts of earlier tests void every token that looks issued before them, as a
// token expiring within the day does: the gate's cases start with none.
void forgetLogouts() {
  Exec(ServerProcess::Database(), "DELETE FROM session_revocations");
}

class AppRoutes : public ::testing::Test {
 protected:
  AppRoutes() { forgetLogouts(); }

  ServerProcess server_;
};

// An import without its upload field.
std::string noFile(const std::string& field) {
  return "PANIC: no file uploaded in the field " + field + "\n";
}

TEST_F(AppRoutes, FirstMatchingRouteInRegistrationOrderWins) {
  struct Case {
    std::string method;
    std::string target;
    unsigned status;   // 404: the static file server
    std::string body;  // how the answer begins
  };
  // Ids that are not numbers find no record, so those pages fail alike;
  // a method the page route does not take would reach the files instead.
  const std::string notFound = "PANIC: record not found\n";
  const std::string files = "404 page not found\n";
  const Case cases[] = {
      {"GET", "/", 200, "<!DOCTYPE html>"},
      {"GET", "/teachers", 200, "<!DOCTYPE html>"},
      {"DELETE", "/teachers", 200, "<!DOCTYPE html>"},
      // A variable matches "import" before the POST-only import route comes.
      {"GET", "/teachers/import", 500, notFound},
      {"POST", "/teachers/import", 500, noFile("teachers_import")},
      {"GET", "/classes/import", 500, notFound},
      {"POST", "/classes/import", 500, noFile("classes_import")},
      {"GET", "/subjects/import", 500, notFound},
      {"POST", "/subjects/import", 500, noFile("subjects_import")},
      // The previews take POST only, after every page route.
      {"POST", "/teachers/import/preview", 500, noFile("teachers_import")},
      {"POST", "/classes/import/preview", 500, noFile("classes_import")},
      {"POST", "/subjects/import/preview", 500, noFile("subjects_import")},
      {"GET", "/teachers/import/preview", 404, "404 page not found\n"},
      // The user-name check comes before delete and update.
      {"GET", "/teachers/check_username/delete", 200, "{\"exists\":false}\n"},
      {"DELETE", "/teachers/check_username/delete", 200, "{\"exists\":false}\n"},
      {"POST", "/teachers/check_username/update", 200, "{\"exists\":false}\n"},
      {"GET", "/teachers/add", 200, "<!DOCTYPE html>"},
      {"DELETE", "/teachers/x/delete", 500, notFound},
      {"GET", "/teachers/x", 500, notFound},
      {"POST", "/teachers/x/update", 500, notFound},
      {"GET", "/teachers/x/subjects/add", 500, notFound},
      {"POST", "/teachers/x/subjects/add", 500, notFound},
      {"DELETE", "/teachers/x/classes/2/delete", 500, notFound},
      {"PUT", "/school/1", 200, "<!DOCTYPE html>"},
      {"GET", "/school/1/update", 200, "<!DOCTYPE html>"},
      {"POST", "/activities/7/update", 500, notFound},
      {"GET", "/classes/x/update", 500, notFound},
      // A method the route does not list goes on down the table to the files.
      {"POST", "/teachers/x", 404, files},
      {"GET", "/teachers/x/delete", 404, files},
      {"PUT", "/teachers/x/subjects/add", 404, files},
      {"PUT", "/school/1/update", 404, files},
      {"GET", "/teachers/x/classes/2/delete", 404, files},
      // A trailing slash matches no page route.
      {"GET", "/teachers/", 404, files},
      {"GET", "/nothing/here", 404, files},
  };
  const std::string cookie = CookieHeader(LoginCookie());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto answer =
        Exchange(Request(c.method, c.target, cookie,
                         c.method == "GET" ? std::nullopt : std::optional<std::string>("")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 404) {
      EXPECT_EQ(answer->body, c.body);
      continue;
    }
    EXPECT_EQ(answer->body.rfind(c.body, 0), 0u) << answer->body.substr(0, 80);
  }
}

TEST_F(AppRoutes, UncleanPathIsRedirectedBeforeAnyRoute) {
  struct Case {
    std::string method;
    std::string target;
    std::string location;
  };
  const Case cases[] = {
      {"GET", "//teachers", "/teachers"},
      {"GET", "//teachers?x=1&y=%20", "/teachers?x=1&y=%20"},
      {"POST", "/teachers/./add", "/teachers/add"},
      {"DELETE", "/classes/../teachers/1/delete", "/teachers/1/delete"},
      {"GET", "/css//zeltra.css", "/css/zeltra.css"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // No cookie: the redirect comes before the gate.
    auto answer = Exchange(Request(c.method, c.target));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 301u);
    EXPECT_EQ(answer->Get("location"), c.location);
    EXPECT_EQ(answer->body, "");
  }
}

TEST_F(AppRoutes, GateRedirectsEveryMethodWithoutRunningThePage) {
  const char* methods[] = {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
  for (const char* method : methods) {
    // Routes that take every method, so that only the gate can stop them.
    for (const char* target :
         {"/", "/teachers", "/school/1", "/teachers/check_username/x", "/classes"}) {
      SCOPED_TRACE(std::string(method) + " " + target);
      bool get = std::string_view(method) == "GET";
      auto answer = Exchange(
          Request(method, target, {}, get ? std::nullopt : std::optional<std::string>("a=b")));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 307u);
      EXPECT_EQ(answer->Get("location"), "/login");
      EXPECT_EQ(answer->body, get ? "<a href=\"/login\">Temporary Redirect</a>.\n\n" : "");
    }
  }
  EXPECT_EQ(server_.ProcessLog().find("PANIC"), std::string::npos) << "a page ran";
}

// A cookie value signed like the session store signs, but made here, so that the
// tests can make values the store itself would refuse to write.
std::string handSigned(std::string_view entries, std::int64_t saved, std::string_view key) {
  std::string b = session::Base64URLEncode(entries, session::Padding::kWith);
  std::string t = std::to_string(saved);
  std::string message = std::string(kCookieName) + "|" + t + "|" + b;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
  std::string value = t + "|" + b + "|" + std::string(reinterpret_cast<char*>(mac), length);
  return std::string(kCookieName) + "=" + session::Base64URLEncode(value, session::Padding::kWith);
}

std::int64_t unixNow() {
  return std::chrono::floor<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A token with header `header` (JSON) and the usual claims, signed with the test
// key, or with the signature `signature` when given.
std::string tokenWith(std::string_view header, std::optional<std::string> signature = {}) {
  auto b64 = [](std::string_view s) {
    return session::Base64URLEncode(s, session::Padding::kWithout);
  };
  std::string claims =
      R"({"admin":true,"exp":)" + std::to_string(unixNow() + 3600) + R"(,"name":"admin"})";
  std::string signingInput = b64(header) + "." + b64(claims);
  if (signature) return signingInput + "." + *signature;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  HMAC(EVP_sha256(), kSigningKey, static_cast<int>(std::strlen(kSigningKey)),
       reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac,
       &length);
  return signingInput + "." + b64(std::string_view(reinterpret_cast<char*>(mac), length));
}

std::string changedAt(std::string text, std::size_t at) {
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

TEST_F(AppRoutes, GateLetsOnlyAReadableCookieWithAValidTokenThrough) {
  using session::Clock;
  const std::string good = LoginCookie();
  const std::string entries = session::EncodeEntries({{"token", ValidToken()}});
  const std::string validSig = tokenWith(R"({"alg":"HS256","typ":"JWT"})");
  struct Case {
    std::string name;
    std::string cookieHeader;  // the whole Cookie field value
    bool through;
  };
  const Case cases[] = {
      {"a login cookie", good, true},
      {"hand-signed like the store", handSigned(entries, unixNow(), kSessionKey), true},
      {"among other cookies", "a=1; " + good + "; b=2", true},
      {"token checked here, made by hand", SessionCookie(validSig), true},
      // The exact second of expiry is checked by the token's own tests, with a fixed
      // clock; over the wire the case would race the clock.
      {"token expiring in a few seconds", SessionCookie(Token(Clock::now() + 5s)), true},
      {"no cookie", "other=1", false},
      {"one character changed", changedAt(good, good.size() / 2), false},
      {"one character changed in the timestamp", changedAt(good, std::strlen(kCookieName) + 3),
       false},
      {"truncated", good.substr(0, good.size() - 8), false},
      {"empty value", std::string(kCookieName) + "=", false},
      {"over 4096 characters though signed",
       handSigned(
           session::EncodeEntries({{"token", ValidToken()}, {"pad", std::string(3200, 'x')}}),
           unixNow(), kSessionKey),
       false},
      {"saved 30 days and a second ago",
       SessionCookie(ValidToken(), Clock::now() - session::kMaxAge - 1s), false},
      {"saved with another session key", SessionCookie(ValidToken(), Clock::now(), "another key"),
       false},
      {"no token entry",
       handSigned(session::EncodeEntries({{"other", "x"}}), unixNow(), kSessionKey), false},
      {"empty token", SessionCookie(""), false},
      {"token expired a second ago", SessionCookie(Token(Clock::now() - 1s)), false},
      {"token expired a day ago", SessionCookie(Token(Clock::now() - 24h)), false},
      {"token of another signing key", SessionCookie(Token(Clock::now() + 1h, "another key")),
       false},
      {"alg none, no signature", SessionCookie(tokenWith(R"({"alg":"none","typ":"JWT"})", "")),
       false},
      {"alg none with a signature",
       SessionCookie(
           tokenWith(R"({"alg":"none","typ":"JWT"})", validSig.substr(validSig.rfind('.') + 1))),
       false},
      {"alg hs256 in lower case",
       SessionCookie(
           tokenWith(R"({"alg":"hs256","typ":"JWT"})", validSig.substr(validSig.rfind('.') + 1))),
       false},
      {"token with its signature cut", SessionCookie(validSig.substr(0, validSig.size() - 2)),
       false},
      {"not a token", SessionCookie("garbage"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = Exchange(Request("GET", "/classes", "Cookie: " + c.cookieHeader + "\r\n"));
    ASSERT_TRUE(answer);
    if (c.through) {
      EXPECT_EQ(answer->status, 200u);
      EXPECT_EQ(answer->body.rfind("<!DOCTYPE html>", 0), 0u);
    } else {
      EXPECT_EQ(answer->status, 307u);
      EXPECT_EQ(answer->Get("location"), "/login");
    }
  }
}

TEST_F(AppRoutes, GuardAnswersAFailingPageAsPlainTextAndLogsIt) {
  auto answer = Exchange(Request("GET", "/classes/9", CookieHeader(LoginCookie())));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_EQ(answer->Get("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(answer->Get("x-content-type-options"), "nosniff");
  const std::string head = "PANIC: record not found\n\n== STACKTRACE ==\n";
  ASSERT_EQ(answer->body.rfind(head, 0), 0u) << answer->body;
  std::string trace = answer->body.substr(head.size());
  EXPECT_GT(std::count(trace.begin(), trace.end(), '\n'), 1) << "a trace of several frames";
  EXPECT_EQ(answer->body.back(), '\n');
  // The process log has the text with the whole trace, each function of the
  // answer's among its frames.
  ASSERT_TRUE(server_.WaitForLog("PANIC: record not found"));
  std::string log = server_.ProcessLog();
  EXPECT_NE(log.find(head), std::string::npos) << log;
  std::istringstream names(trace);
  for (std::string name; std::getline(names, name);) {
    EXPECT_NE(log.find(name), std::string::npos) << name << "\n" << log;
  }
  // The connection stays usable after a panic.
  Client client(ServerProcess::Port());
  for (int i = 0; i < 2; ++i) {
    auto again = client.RoundTrip(Request("GET", "/classes/9", CookieHeader(LoginCookie())));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 500u);
  }
}

// A file under dist/ for one test, removed at its end.
class DistFile {
 public:
  DistFile(const std::string& relative, const std::string& content)
      : path_(ServerProcess::SourceDir() / "dist" / relative) {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~DistFile() {
    std::error_code ignored;
    std::filesystem::remove_all(ServerProcess::SourceDir() / "dist" / "zz-app-test-3f9c", ignored);
  }

 private:
  std::filesystem::path path_;
};

TEST_F(AppRoutes, StaticFilesAreServedWithoutLoginToEveryMethod) {
  const std::string content = "<!doctype html><title>t</title>static test page\n";
  DistFile file("zz-app-test-3f9c/page.html", content);
  DistFile text("zz-app-test-3f9c/notes.txt", "0123456789abcdef");
  std::ifstream css(ServerProcess::SourceDir() / "dist/css/zeltra.css", std::ios::binary);
  std::string stylesheet{std::istreambuf_iterator<char>(css), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(stylesheet.empty());
  std::ifstream svg(ServerProcess::SourceDir() / "dist/favicon.svg", std::ios::binary);
  std::string icon{std::istreambuf_iterator<char>(svg), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(icon.empty());

  struct Case {
    std::string method;
    std::string target;
    std::string headers;
    unsigned status;
    std::string type;      // expected Content-Type, if checked
    std::string body;      // expected body, unless status is a redirect
    std::string location;  // for redirects
  };
  const Case cases[] = {
      {"GET", "/css/zeltra.css", "", 200, "text/css; charset=utf-8", stylesheet, ""},
      {"POST", "/css/zeltra.css", "", 200, "text/css; charset=utf-8", stylesheet, ""},
      {"GET", "/zz-app-test-3f9c/page.html", "", 200, "text/html; charset=utf-8", content, ""},
      // The icon, also where browsers look for it without a link.
      {"GET", "/favicon.svg", "", 200, "image/svg+xml", icon, ""},
      {"GET", "/favicon.ico", "", 200, "image/svg+xml", icon, ""},
      {"DELETE", "/zz-app-test-3f9c/notes.txt", "", 200, "text/plain; charset=utf-8",
       "0123456789abcdef", ""},
      {"GET", "/zz-app-test-3f9c/notes.txt", "Range: bytes=2-5\r\n", 206, "", "2345", ""},
      {"GET", "/zz-app-test-3f9c/notes.txt?x=1", "", 200, "", "0123456789abcdef", ""},
      {"GET", "/zz-app-test-3f9c", "", 301, "", "", "/zz-app-test-3f9c/"},
      {"GET", "/zz-app-test-3f9c/notes.txt/", "", 301, "", "", "/zz-app-test-3f9c/notes.txt"},
      {"GET", "/zz-app-test-3f9c/missing.txt", "", 404, "", "404 page not found\n", ""},
      {"GET", "/teachers/1/delete", "", 404, "", "404 page not found\n", ""},
      // Nothing above dist/ is reached.
      {"GET", "/%2e%2e/CMakeLists.txt", "", 301, "", "", "/CMakeLists.txt"},
      {"GET", "/CMakeLists.txt", "", 404, "", "404 page not found\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto answer = Exchange(Request(c.method, c.target, c.headers));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (!c.type.empty()) {
      EXPECT_EQ(answer->Get("content-type"), c.type);
    }
    if (c.status == 301) {
      EXPECT_EQ(answer->Get("location"), c.location);
      EXPECT_EQ(answer->body, "");
      continue;
    }
    EXPECT_EQ(answer->body, c.body);
    if (c.status == 200) {
      EXPECT_FALSE(answer->Get("last-modified").empty());
    }
  }
}

// The health check needs no login, answers from the database, and a proxy asking
// again and again within a minute adds one access-log line, not one a request.
TEST_F(AppRoutes, HealthCheckAnswersWithoutLoginAndLogsOnceAMinute) {
  for (int i = 0; i < 3; ++i) {
    auto answer = Exchange(Request("GET", "/healthz", ""));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    EXPECT_EQ(answer->body, "ok\n");
    EXPECT_EQ(answer->Get("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer->Get("cache-control"), "no-store");
  }
  auto login = Exchange(Request("GET", "/login", ""));
  ASSERT_TRUE(login);
  int health = 0, pages = 0;
  for (const std::string& line : server_.AccessLines()) {
    health += line.find("\"GET /healthz HTTP/1.1\" 200 3") != std::string::npos;
    pages += line.find("\"GET /login HTTP/1.1\" 200") != std::string::npos;
  }
  EXPECT_EQ(health, 1);
  EXPECT_EQ(pages, 1);
}

}  // namespace
}  // namespace zeltra::testing
