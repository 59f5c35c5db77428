// What other sites and strangers can make the real server do: requests from other
// sites' pages, logouts without a login, what our answers allow a browser, what a
// failure shows, and requests too large to serve.
#include <regex>

#include "http/app/page_fixture.hpp"
#include "platform/http/same_origin.hpp"

namespace zeltra::testing {
namespace {

using orm::Class;
using orm::Teacher;

class AppSecurity : public PageTest {
 protected:
  std::size_t teacherRows() { return column("SELECT id FROM teachers").size(); }
};

const std::string kRefused = std::string(http::kOtherSiteRefused) + "\n";

// A logged-in request with the Host and the other header lines given.
std::string requestFrom(std::string_view method, std::string_view target, std::string_view host,
                        std::string_view headers, std::optional<std::string> body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (!host.empty()) text += "Host: " + std::string(host) + "\r\n";
  text += CookieHeader(LoginCookie());
  text += headers;
  if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  return text + "\r\n" + body.value_or("");
}

// Every combination of the two headers a browser sends, on a form post that adds a
// teacher: refused ones answer 403 and add nothing.
TEST_F(AppSecurity, ChangesFromOtherSitesAreRefusedByTheirHeaders) {
  struct Case {
    std::string host;
    std::string headers;
    bool refused;
  };
  const Case cases[] = {
      {"test", "", false},
      {"test", "Sec-Fetch-Site: same-origin\r\n", false},
      {"test", "Sec-Fetch-Site: none\r\n", false},
      {"test", "Sec-Fetch-Site: same-site\r\n", true},
      {"test", "Sec-Fetch-Site: cross-site\r\n", true},
      {"test", "Sec-Fetch-Site: something-new\r\n", true},
      {"test", "Sec-Fetch-Site: SAME-ORIGIN\r\n", true},
      // Sec-Fetch-Site decides when present, whatever Origin says.
      {"test", "Sec-Fetch-Site: same-origin\r\nOrigin: http://evil.example\r\n", false},
      {"test", "Sec-Fetch-Site: cross-site\r\nOrigin: http://test\r\n", true},
      // Without it, Origin against Host.
      {"test", "Origin: http://test\r\n", false},
      {"test", "Origin: HTTP://TEST\r\n", false},
      {"test", "Origin: http://test:80\r\n", false},
      {"test:80", "Origin: http://test\r\n", false},
      {"test:3000", "Origin: http://test:3000\r\n", false},
      {"[::1]:3000", "Origin: http://[::1]:3000\r\n", false},
      // Behind a TLS proxy the Host has no port and the origin is https.
      {"test", "Origin: https://test\r\n", false},
      {"test:3000", "Origin: http://test:3001\r\n", true},
      {"test:3000", "Origin: http://test\r\n", true},
      {"test", "Origin: http://test:3000\r\n", true},
      {"test", "Origin: https://test:80\r\n", true},
      {"test", "Origin: ftp://test\r\n", true},
      {"test", "Origin: http://evil.example\r\n", true},
      {"test", "Origin: http://test.evil.example\r\n", true},
      {"test", "Origin: null\r\n", true},
      {"test", "Origin: http://user@test\r\n", true},
  };
  std::size_t rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("Host: " + c.host + "; " + c.headers);
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    auto answer = Exchange(requestFrom("POST", "/teachers/add", c.host, c.headers + form,
                                       "Name=Mario&Surname=Rossi&Hours=18"));
    ASSERT_TRUE(answer);
    if (c.refused) {
      EXPECT_EQ(answer->status, 403u);
      EXPECT_EQ(answer->body, kRefused);
    } else {
      EXPECT_EQ(answer->status, 303u) << answer->body;
      ++rows;
    }
    EXPECT_EQ(teacherRows(), rows);
  }
}

// The check stands in front of every route that changes something, gated or not, for
// every method but GET, HEAD and OPTIONS; the body is never read, and the refusal is
// in the access log.
TEST_F(AppSecurity, EveryRouteRefusesChangesFromOtherSitesBeforeReadingTheBody) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  const std::string id = idText(t.ID);
  struct Case {
    std::string method;
    std::string target;
    unsigned status;  // for a request from another site
  };
  const Case cases[] = {
      {"POST", "/teachers/" + id + "/classes/add", 403},
      {"DELETE", "/teachers/" + id + "/delete", 403},
      {"PUT", "/teachers", 403},
      {"PATCH", "/", 403},
      {"POST", "/login", 403},
      {"POST", "/logout", 403},
      {"DELETE", "/logout", 403},
      {"POST", "/css/zeltra.css", 403},
      {"TRACE", "/teachers", 403},
      {"GET", "/teachers", 200},
      {"HEAD", "/teachers", 200},
      {"OPTIONS", "/teachers", 200},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.method + " " + k.target);
    // A change announces a body and never sends it: reading it would time out.
    bool safe = http::IsSafeMethod(k.method);
    std::string request = requestFrom(
        k.method, k.target, "test",
        "Origin: http://evil.example\r\n" +
            std::string(safe ? "" : "Content-Type: text/plain\r\nContent-Length: 100000\r\n"),
        std::nullopt);
    Client client(ServerProcess::Port(), std::chrono::seconds(3));
    auto answer = client.RoundTrip(request, k.method == "HEAD");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, k.status);
  }
  EXPECT_EQ(column("SELECT teacher_id FROM teacher_classes").size(), 0u);
  EXPECT_EQ(teacherRows(), 1u);
  int refusals = 0;
  for (const auto& line : server_.AccessLines()) {
    if (line.find("\" 403 ") != std::string::npos) ++refusals;
  }
  EXPECT_EQ(refusals, 9) << server_.AccessLog();
}

// A logout revokes the tokens issued before it only when it comes with a login of
// its own and from this site; anything else changes nobody's session.
TEST_F(AppSecurity, OnlyALoggedInLogoutFromThisSiteRevokes) {
  struct Case {
    std::string name;
    std::string method;
    std::string headers;
    bool revokes;
    bool emptiesCookie;
  };
  const std::string cookie = CookieHeader(LoginCookie());
  const Case cases[] = {
      {"GET without a cookie", "GET", "", false, true},
      {"HEAD without a cookie", "HEAD", "", false, true},
      {"OPTIONS without a cookie", "OPTIONS", "", false, true},
      {"TRACE without a cookie", "TRACE", "", false, true},
      {"PUT without a cookie", "PUT", "", false, true},
      {"PATCH without a cookie", "PATCH", "", false, true},
      {"an expired login", "GET",
       CookieHeader(SessionCookie(Token(std::chrono::system_clock::now() - std::chrono::hours(1)))),
       false, true},
      {"an image on another site", "GET", cookie + "Sec-Fetch-Site: cross-site\r\n", false, false},
      {"a link on a sister site", "GET", cookie + "Sec-Fetch-Site: same-site\r\n", false, false},
      {"from this site", "GET", cookie + "Sec-Fetch-Site: same-origin\r\n", true, true},
  };
  // Only the last case revokes: a login made before it is refused after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = LoginCookie();
    bool hasBody = c.method != "GET" && c.method != "HEAD" && c.method != "OPTIONS";
    auto logout = Exchange(Request(c.method, "/logout", c.headers,
                                   hasBody ? std::optional<std::string>("") : std::nullopt));
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 303u);
    EXPECT_EQ(logout->Get("location"), "/");
    EXPECT_EQ(!SetCookiePair(*logout).empty(), c.emptiesCookie);
    EXPECT_EQ(column("SELECT revoked_at FROM session_revocations").size(), c.revokes ? 1u : 0u);
    auto page = Exchange(Request("GET", "/teachers", CookieHeader(before)));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.revokes ? 307u : 200u) << "a login made before the logout";
  }
}

// A logout whose revocation cannot be stored says so: the other instances would go
// on accepting the token.
TEST_F(AppSecurity, ALogoutThatCannotBeStoredFails) {
  const std::string cookie = CookieHeader(LoginCookie());
  Exec(kPagesDatabase, "RENAME TABLE session_revocations TO session_revocations_away");
  auto logout = Exchange(Request("GET", "/logout", cookie));
  Exec(kPagesDatabase, "RENAME TABLE session_revocations_away TO session_revocations");
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 500u);
  EXPECT_NE(logout->body.find("session_revocations"), std::string::npos) << logout->body;
  EXPECT_EQ(logout->Get("set-cookie"), "");
  EXPECT_TRUE(server_.WaitForLog("logout: the logout could not be stored: "));
}

// Every answer carries the security headers; those behind the login are not stored.
TEST_F(AppSecurity, AnswersCarryTheSecurityHeaders) {
  teacher("Anna", "Bianchi");
  const std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
      "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
  struct Case {
    std::string target;
    bool loggedIn;
    unsigned status;
    bool gated;
  };
  const Case cases[] = {
      {"/login", false, 200, false},
      {"/css/zeltra.css", false, 200, false},
      {"/no-such-file", false, 404, false},
      {"/teachers", false, 307, true},
      {"/teachers", true, 200, true},
      {"/teachers/check_username/anna.bianchi", true, 200, true},
      {"/export/teachers.csv", true, 200, true},
      {"/teachers/987654", true, 500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + (c.loggedIn ? " logged in" : ""));
    auto answer = Exchange(Request("GET", c.target, c.loggedIn ? CookieHeader(LoginCookie()) : ""));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->Get("content-security-policy"), policy);
    EXPECT_EQ(answer->Get("x-content-type-options"), "nosniff");
    EXPECT_EQ(answer->Get("referrer-policy"), "same-origin");
    EXPECT_EQ(answer->Get("cache-control"), c.gated ? "no-store" : "");
  }
}

// A failed page names the functions of its stack and nothing of where they sit in
// memory or on the build machine; the process log keeps the whole trace.
TEST_F(AppSecurity, TheFailureTextShowsFunctionNamesOnly) {
  auto answer = send("GET", "/teachers/987654");
  ASSERT_EQ(answer.status, 500u);
  EXPECT_EQ(answer.body.rfind(kNotFound + "\n== STACKTRACE ==\n", 0), 0u) << answer.body;
  std::string trace = answer.body.substr(answer.body.find("== STACKTRACE ==\n") + 17);
  EXPECT_NE(trace.find("zeltra::"), std::string::npos) << trace;
  EXPECT_FALSE(std::regex_search(trace, std::regex("0x[0-9A-Fa-f]{4,}"))) << trace;
  EXPECT_EQ(trace.find(ServerProcess::SourceDir().string()), std::string::npos) << trace;
  EXPECT_EQ(trace.find(" in /"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(" at /"), std::string::npos) << trace;
  EXPECT_TRUE(std::regex_search(server_.ProcessLog(), std::regex("0x[0-9A-Fa-f]{4,}")))
      << "the process log keeps the addresses";
}

// One link request names at most 1,000 ids; beyond that it fails before any
// statement, and links nothing.
TEST_F(AppSecurity, ALinkRequestOfTooManyIDsFailsWithoutTouchingTheDatabase) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  auto ids = [&](std::size_t count, std::uint64_t id) {
    std::string body = R"({"ids":[)";
    for (std::size_t i = 0; i < count; ++i) body += (i ? ",\"" : "\"") + idText(id) + "\"";
    return body + "]}";
  };
  const std::string path = "/teachers/" + idText(t.ID) + "/classes/add";
  auto tooMany = send("POST", path, ids(1001, c.ID), "application/json");
  EXPECT_EQ(tooMany.status, 500u);
  EXPECT_NE(tooMany.body.find("at most 1000"), std::string::npos) << tooMany.body;
  EXPECT_EQ(column("SELECT class_id FROM teacher_classes").size(), 0u);
  // Of a teacher that is not there, too: the count fails first.
  auto missing = send("POST", "/teachers/987654/classes/add", ids(1001, c.ID), "application/json");
  EXPECT_NE(missing.body.find("at most 1000"), std::string::npos) << missing.body;
  // 1,000 pass the count: the first id, of no class, is looked up and fails.
  auto most = send("POST", path, ids(1000, 987654), "application/json");
  EXPECT_EQ(most.body.rfind(kNotFound, 0), 0u) << most.body.substr(0, 200);
}

}  // namespace
}  // namespace zeltra::testing
