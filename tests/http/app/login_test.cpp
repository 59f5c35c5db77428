// Login and logout on the real server: the cookie and token they write, the gate
// that follows, failures, and cookies that cannot be read.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <ctime>
#include <regex>

#include "http/app/app_client.hpp"
#include "platform/session/base64.hpp"

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;
using session::Clock;

// The trailing line break lets more header lines be appended directly, as kForm +
// CookieHeader(cookie) does further down.
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// Whole seconds, because the cookie's Expires and the token's exp have no finer unit. The cookie
// test reads it before and after a request, so that the server's own reading must lie between the
// two.
std::int64_t unixNow() {
  return std::chrono::floor<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// Percent-encodes every byte but letters and digits, as a form may.
std::string formEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char is not allowed in isalnum and would give a
  // negative index into kHex.
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      // The high four bits give the first hex digit and the low four the second: '&' is 0x26, so
      // it becomes "%26".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Escaping the values keeps an '&' or '=' inside a password from being read as the end of a field,
// and a '+' from being read as a blank.
std::string credentials(std::string_view user, std::string_view password) {
  return "username=" + formEscape(user) + "&password=" + formEscape(password);
}

// Formats as HTTP writes dates: httpDate(0) gives "Thu, 01 Jan 1970 00:00:00 GMT". Those 29
// characters and the closing null fit in the buffer.
std::string httpDate(std::int64_t t) {
  std::time_t seconds = t;
  std::tm utc{};
  // The broken-down time must be UTC, since the format below writes "GMT" as fixed text whatever
  // the local zone is.
  gmtime_r(&seconds, &utc);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return buffer;
}

// The messages of the process log after start-up, that is after the listening line.
std::vector<std::string> messagesAfterStart(const ServerProcess& server) {
  auto all = server.ProcessMessages();
  auto listening = std::find_if(all.begin(), all.end(), [](const std::string& m) {
    // With a start position of 0, rfind can match only at the front, so a line that merely
    // contains the words further on is not taken.
    return m.rfind("zeltra is listening to port", 0) == 0;
  });
  // Without a listening line the whole log is returned. An empty list would let the check that no
  // login was tried pass without proof.
  return listening == all.end() ? all : std::vector<std::string>(listening + 1, all.end());
}

// Returns one dot-separated part of a token as decoded text, counted from 0: the header is 0 and
// the claims are 1.
std::string base64Part(std::string_view token, int index) {
  std::size_t begin = 0;
  for (int i = 0; i < index; ++i) begin = token.find('.', begin) + 1;
  auto end = token.find('.', begin);
  // substr takes a length, not an end position. For "aa.bbb.c" and index 1, begin is 3 and end is
  // 6, which gives the three characters "bbb". The last part has no dot after it and runs to the
  // end.
  auto part =
      token.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  // The fallback text equals none of the JSON the tests expect, so an undecodable part shows up as
  // a failed comparison with a readable value.
  return session::Base64URLDecode(part, session::Padding::kWithout).value_or("UNDECODABLE");
}

// GoogleTest builds a new fixture for each test, so each test has its own server process and log.
// The checks that compare the whole log or count its lines depend on this.
class AppLogin : public ::testing::Test {
 protected:
  ServerProcess server_;
};

TEST_F(AppLogin, CorrectLoginSetsTheCookieWhoseTokenOpensTheGate) {
  std::int64_t before = unixNow();
  auto answer = Exchange(Request("POST", "/login", kForm, credentials("admin", kAdminPassword)));
  std::int64_t after = unixNow();
  ASSERT_TRUE(answer);
  // 303 tells the browser to fetch the target with GET, so reloading the page it lands on does not
  // send the password again.
  EXPECT_EQ(answer->status, 303u);
  EXPECT_EQ(answer->Get("location"), "/teachers");
  // The link body, though the request was a POST.
  EXPECT_EQ(answer->body, "<a href=\"/teachers\">See Other</a>.\n\n");

  std::string field = answer->Get("set-cookie");
  std::string pair = SetCookiePair(*answer);
  ASSERT_FALSE(pair.empty()) << field;
  // The pair stands at the front of the field, so cutting off its length leaves text that begins
  // with "; Path=/", as the expression below requires.
  std::string attributes = field.substr(pair.size());
  bool expiresOk = false;
  // The server may have read its clock in any second from before to after, so each is tried. With
  // before 100 and after 101, an Expires for 2592100 or 2592101 passes; 2592000 seconds are 30
  // days.
  for (auto t = before; t <= after; ++t) {
    if (attributes.find("; Expires=" + httpDate(t + 2592000)) != std::string::npos)
      expiresOk = true;
  }
  EXPECT_TRUE(expiresOk) << field;
  // regex_match must cover the whole text, so an additional, missing or reordered attribute fails
  // too. The date is only matched loosely here because the loop above has compared it.
  EXPECT_TRUE(std::regex_match(
      attributes,
      std::regex("; Path=/; Expires=[^;]+ GMT; Max-Age=2592000; HttpOnly; SameSite=Lax")))
      << attributes;

  // The token: HS256 over the claims admin, exp, name in that order, valid for a day.
  auto token = TokenIn(pair);
  ASSERT_TRUE(token);
  EXPECT_TRUE(session::CheckToken(*token, kSigningKey));
  // Compared as exact text, so the order of the keys and the absence of blanks count as well as
  // the values.
  EXPECT_EQ(base64Part(*token, 0), R"({"alg":"HS256","typ":"JWT"})");
  std::smatch claims;
  // The text needs a variable of its own: claims keeps iterators into it, which are still used
  // when exp is read below.
  std::string claimsText = base64Part(*token, 1);
  ASSERT_TRUE(std::regex_match(claimsText, claims,
                               std::regex(R"(\{"admin":true,"exp":(\d+),"name":"admin"\})")))
      << claimsText;
  std::int64_t exp = std::stoll(claims[1]);
  // exp is the server's time plus 86400 seconds, and that time lies between before and after,
  // hence the two bounds.
  EXPECT_GE(exp, before + 86400);
  EXPECT_LE(exp, after + 86400);

  // With that cookie the gate lets the teacher list run.
  auto list = Exchange(Request("GET", "/teachers", CookieHeader(pair)));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200u);
  EXPECT_EQ(list->Get("content-type"), "text/html; charset=utf-8");

  // The first word is the user name that was sent. The second stays "admin" whatever name is sent,
  // as the test of failed logins shows.
  EXPECT_EQ(messagesAfterStart(server_).front(), "admin admin");
}

TEST_F(AppLogin, FieldsComeFromTheBodyElseFromTheQuery) {
  // Each field is looked up by itself, first in the body and then in the query, and the first
  // value found is used. That is why a user name from the body can go with a password from the
  // query, while a wrong password in the body hides a good one in the query.
  struct Case {
    std::string name;
    std::string target;
    std::optional<std::string> body;
    bool loggedIn;
  };
  const std::string good = credentials("admin", kAdminPassword);
  const Case cases[] = {
      {"both in the query, no body", "/login?" + good, std::nullopt, true},
      {"both in the body", "/login", good, true},
      {"user in the body, password in the query", "/login?password=" + formEscape(kAdminPassword),
       "username=admin", true},
      {"first value counts", "/login", good + "&password=wrong", true},
      // A pair that does not decode is skipped; the fields that do are used.
      {"a bad escape beside the fields", "/login", "x=%zz&" + good + "&y=%", true},
      {"raw blanks and quotes beside the fields", "/login", good + "&note=two \"words\"", true},
      {"a bad query beside good fields", "/login?" + good + "&x=%zz", std::nullopt, true},
      {"the body's wrong password wins over the query's", "/login?" + good, "password=wrong",
       false},
      {"first value counts, wrong first", "/login",
       "username=admin&password=wrong&password=" + formEscape(kAdminPassword), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The form content type goes out only with a body; the query cases send neither.
    auto answer = Exchange(Request("POST", c.target, c.body ? kForm : "", c.body));
    ASSERT_TRUE(answer);
    // A refused login is answered with 500, not with 401, so the status alone does not tell it
    // from a server error.
    EXPECT_EQ(answer->status, c.loggedIn ? 303u : 500u);
    // Checks both directions: a success must set the cookie and a refusal must not.
    EXPECT_EQ(!SetCookiePair(*answer).empty(), c.loggedIn);
  }
}

// It starts its own server because the password has to be in the environment before the process
// runs. GoogleTest does not allow TEST and TEST_F in one suite, hence the separate suite name.
TEST(AppLoginPassword, AwkwardPasswordMatchesByteForByte) {
  // These characters have a meaning in a form or header: '&' and '=' separate, '+' stands for a
  // blank, '%' starts an escape, and 'é' lies outside ASCII. Any of them decoded wrongly would
  // make the right password fail.
  const std::string password = "p&ss w+rd%é;=\"x\"";
  ProcessOptions options;
  options.env["ZELTRA_ADMIN_PASSWORD"] = password;
  ServerProcess server(options);
  struct Case {
    std::string password;
    bool loggedIn;
  };
  // The refused passwords are near misses: the closing quote left out, one blank added, and the
  // first letter in capitals. A comparison that trimmed, ignored case or stopped at the shorter
  // length would let one through.
  const Case cases[] = {
      {password, true},
      {password.substr(0, password.size() - 1), false},
      {password + " ", false},
      {"P&ss w+rd%é;=\"x\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    auto answer = Exchange(Request("POST", "/login", kForm, credentials("admin", c.password)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.loggedIn ? 303u : 500u);
  }
  EXPECT_EQ(server.ProcessLog().find("p&ss"), std::string::npos) << server.ProcessLog();
}

TEST_F(AppLogin, FailedLoginAnswersPlainTextAndLogsOnlyTheUserNames) {
  const std::string boundary = "zeltraBoundary42";
  // Writes one field of a multipart body: delimiter, header, empty line, value. The closing
  // delimiter with its two extra dashes is added by the case itself.
  auto part = [&](const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
  };
  struct Case {
    std::string name;
    std::string target;
    std::string headers;
    std::optional<std::string> body;
    std::string loggedUser;  // the user name the log line must show
  };
  // The multipart and plain-text cases carry the right name and password, yet must fail with an
  // empty user name in the log: fields count only in a URL-encoded body or in the query.
  const Case cases[] = {
      {"wrong password", "/login", kForm, credentials("admin", "wrong-password-1"), "admin"},
      {"user name in another letter case", "/login", kForm, credentials("Admin", kAdminPassword),
       "Admin"},
      {"user name with a blank", "/login", kForm, credentials("admin ", kAdminPassword), "admin "},
      {"password with a character more", "/login", kForm,
       credentials("admin", std::string(kAdminPassword) + "x"), "admin"},
      {"empty password", "/login", kForm, credentials("admin", ""), "admin"},
      {"no fields", "/login", kForm, "", ""},
      {"no body at all", "/login", "", std::nullopt, ""},
      {"multipart form", "/login",
       "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n",
       part("username", "admin") + part("password", kAdminPassword) + "--" + boundary + "--\r\n",
       ""},
      {"form fields as plain text", "/login", "Content-Type: text/plain\r\n",
       credentials("admin", kAdminPassword), ""},
      {"a teacher form the gate sent on", "/login", kForm, "first_name=Ada&last_name=Byron", ""},
      // A user name cannot add lines of its own to the log.
      {"user name with line breaks", "/login", kForm,
       credentials("eve\r\n2026/01/01 00:00:00 admin admin", "x"),
       "eve\\r\\n2026/01/01 00:00:00 admin admin"},
  };
  std::vector<std::string> expectedLog;
  int host = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each from a host of its own: so many failures from one would lock it out.
    std::string from = "127.0.0." + std::to_string(host++);
    auto answer = Exchange(Request("POST", c.target, c.headers, c.body), from.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500u);
    EXPECT_EQ(answer->Get("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer->body, "Authentication failed!\n");
    // The login page's script reads the message here.
    EXPECT_EQ(answer->Get("x-error-code"), "invalid");
    // The header carries the text of the body percent-encoded and without its line break: the
    // blank becomes %20 and the exclamation mark %21.
    EXPECT_EQ(answer->Get("x-error-message"), "Authentication%20failed%21");
    EXPECT_EQ(answer->Get("set-cookie"), "");
    // A request without a readable user name still logs a line, which then begins with the blank:
    // " admin".
    expectedLog.push_back(c.loggedUser + " admin");
  }
  // The requests run one after another, so the log has the order of the cases. Comparing the whole
  // list also proves that the name with line breaks stayed a single message, with the breaks
  // written as backslash escapes.
  EXPECT_EQ(messagesAfterStart(server_), expectedLog);
  // The access log is searched too, since it is a second place where request data could end up.
  std::string logs = server_.ProcessLog() + server_.AccessLog();
  for (const char* password : {kAdminPassword, "wrong-password-1"}) {
    EXPECT_EQ(logs.find(password), std::string::npos) << "a password in the logs:\n" << logs;
  }
}

TEST_F(AppLogin, LoginPageAndOtherMethods) {
  struct Case {
    std::string method;
    std::string headers;
  };
  // GET shows the page, logged in or not; other methods do nothing.
  for (const auto& c : {Case{"GET", ""}, Case{"GET", CookieHeader(LoginCookie())}}) {
    SCOPED_TRACE(c.headers);
    // The same name and password in the query of a POST do log in, as an earlier test shows. Here
    // the method alone must keep them from being used.
    auto page = Exchange(
        Request("GET", "/login?username=admin&password=" + formEscape(kAdminPassword), c.headers));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u);
    EXPECT_EQ(page->Get("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->Get("set-cookie"), "");
    const std::string& html = page->body;
    EXPECT_TRUE(std::regex_search(html, std::regex(R"(<form[^>]*method="post")"))) << html;
    EXPECT_TRUE(std::regex_search(html, std::regex(R"(<form[^>]*action="/login")"))) << html;
    EXPECT_TRUE(std::regex_search(html, std::regex(R"(<input[^>]*name="username")"))) << html;
    // The pattern asks for name before type within one tag, so swapping these two attributes in
    // the page breaks the test although browsers would not care.
    EXPECT_TRUE(
        std::regex_search(html, std::regex(R"(<input[^>]*name="password"[^>]*type="password")")))
        << html;
  }
  for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS"}) {
    SCOPED_TRACE(method);
    auto answer = Exchange(Request(method, "/login", kForm, credentials("admin", kAdminPassword)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    EXPECT_EQ(answer->body, "");
    EXPECT_EQ(answer->Get("set-cookie"), "");
  }
  // Both good and failed logins write a line, so an empty list proves that none of the six
  // requests above was taken for one. LoginCookie() must therefore make its cookie without logging
  // in.
  EXPECT_EQ(messagesAfterStart(server_), std::vector<std::string>{}) << "no login was tried";
}

// Logout ends the session: a copy of the cookie saved before it no longer passes
// the gate, nor does a token without an expiry or a cookie from the future.
TEST_F(AppLogin, LogoutRevokesEveryTokenIssuedBefore) {
  auto login = Exchange(Request("POST", "/login", kForm, credentials("admin", kAdminPassword)));
  ASSERT_TRUE(login);
  std::string saved = SetCookiePair(*login);
  // Shows that the cookie works before the logout; without this, the refusals further down would
  // prove nothing about revocation.
  auto before = Exchange(Request("GET", "/teachers", CookieHeader(saved)));
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200u) << "through the gate to the page";

  ASSERT_TRUE(Exchange(Request("GET", "/logout", CookieHeader(saved))));
  struct Case {
    std::string name;
    std::string cookie;
    unsigned status;
  };
  // Signs claims of the caller's choice with the server's own key. The signature is thus valid,
  // and a refusal must come from what the claims say or from revocation.
  auto claims = [](const std::string& json) {
    std::string header =
        session::Base64URLEncode(R"({"alg":"HS256","typ":"JWT"})", session::Padding::kWithout);
    std::string body = session::Base64URLEncode(json, session::Padding::kWithout);
    unsigned char mac[32];
    unsigned length = 0;
    // HS256 signs the two encoded parts with the dot between them, not the JSON itself, so this
    // same text is reused as the front of the token.
    std::string signing = header + "." + body;
    HMAC(EVP_sha256(), kSigningKey, static_cast<int>(std::strlen(kSigningKey)),
         reinterpret_cast<const unsigned char*>(signing.data()), signing.size(), mac, &length);
    return signing + "." +
           session::Base64URLEncode(std::string(reinterpret_cast<char*>(mac), length),
                                    session::Padding::kWithout);
  };
  // A login's token expires a full day ahead, so one with 23 hours left counts as issued an hour
  // ago, before the logout. 2^63 is one more than a signed 64-bit integer holds, while 2^62 fits
  // the type, so a check for integer overflow alone would not catch it.
  const Case cases[] = {
      {"the cookie saved before the logout", saved, 307},
      {"a token issued before the logout", SessionCookie(Token(session::Clock::now() + 23h)), 307},
      {"a token without exp", SessionCookie(claims(R"({"admin":true,"name":"admin"})")), 307},
      {"a token with exp 0", SessionCookie(claims(R"({"admin":true,"exp":0,"name":"admin"})")),
       307},
      // Expiries the clock cannot reach would never expire, nor be revoked.
      {"a token with exp 1e300",
       SessionCookie(claims(R"({"admin":true,"exp":1e300,"name":"admin"})")), 307},
      {"a token with exp 2^63",
       SessionCookie(claims(R"({"admin":true,"exp":9223372036854775808,"name":"admin"})")), 307},
      {"a token with exp 2^62",
       SessionCookie(claims(R"({"admin":true,"exp":4611686018427387904,"name":"admin"})")), 307},
      {"a cookie saved in the future",
       SessionCookie(Token(session::Clock::now() + 25h), session::Clock::now() + 2min), 307},
  };
  for (const auto& c : cases) {
    auto answer = Exchange(Request("GET", "/teachers", CookieHeader(c.cookie)));
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }

  // A login after the logout opens the gate again, even within the same second.
  auto again = Exchange(Request("POST", "/login", kForm, credentials("admin", kAdminPassword)));
  ASSERT_TRUE(again);
  // Token times are whole seconds, so this token may bear the very second of the logout. A
  // revocation that covered that whole second would lock out the new login.
  auto next = Exchange(Request("GET", "/teachers", CookieHeader(SetCookiePair(*again))));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200u);
}

TEST_F(AppLogin, LogoutEmptiesTheTokenAndClosesTheGate) {
  auto login = Exchange(Request("POST", "/login", kForm, credentials("admin", kAdminPassword)));
  ASSERT_TRUE(login);
  std::string cookie = SetCookiePair(*login);
  ASSERT_FALSE(cookie.empty());

  struct Case {
    std::string method;
    std::string cookie;
    std::string body;
  };
  // The cookie is used twice: by the second case the first logout has already revoked its token.
  // Logging out must answer alike with a live, a revoked or no session; only the link body depends
  // on the method.
  const Case cases[] = {
      {"GET", cookie, "<a href=\"/\">See Other</a>.\n\n"},
      {"POST", cookie, ""},
      {"GET", "", "<a href=\"/\">See Other</a>.\n\n"},
      {"DELETE", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (c.cookie.empty() ? " without cookie" : " with cookie"));
    auto logout =
        Exchange(Request(c.method, "/logout", c.cookie.empty() ? "" : CookieHeader(c.cookie),
                         c.method == "GET" ? std::nullopt : std::optional<std::string>("")));
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 303u);
    EXPECT_EQ(logout->Get("location"), "/");
    EXPECT_EQ(logout->body, c.body);
    std::string after = SetCookiePair(*logout);
    ASSERT_FALSE(after.empty());
    EXPECT_NE(logout->Get("set-cookie").find("; Path=/; Expires="), std::string::npos);
    // The cookie is not deleted by a Max-Age of 0. It is written anew for 30 days with its token
    // emptied.
    EXPECT_NE(logout->Get("set-cookie").find("; Max-Age=2592000"), std::string::npos);
    // An empty optional would mean that the session has no token entry at all; here the entry must
    // exist and hold empty text.
    EXPECT_EQ(TokenIn(after), std::optional<std::string>("")) << "the token entry is there, empty";
    // Uses the cookie that the logout itself wrote: the server signed it, but an empty token must
    // not pass the gate.
    for (const char* gated : {"/teachers", "/"}) {
      auto next = Exchange(Request("GET", gated, CookieHeader(after)));
      ASSERT_TRUE(next);
      EXPECT_EQ(next->status, 307u) << gated;
      EXPECT_EQ(next->Get("location"), "/login");
    }
  }
}

TEST_F(AppLogin, UnreadableCookieStartsAFreshSession) {
  const std::string good = LoginCookie();
  struct Case {
    std::string name;
    std::string cookie;
  };
  // The first two hold a valid token, so it is the cookie around it that is refused: one for its
  // key, the other for being written one second longer ago than kMaxAge allows.
  const Case cases[] = {
      {"signed with an old session key",
       SessionCookie(ValidToken(), Clock::now(), "old session key")},
      {"expired", SessionCookie(ValidToken(), Clock::now() - session::kMaxAge - 1s)},
      {"truncated", good.substr(0, good.size() - 5)},
      {"not base64", std::string(kCookieName) + "=%%%"},
  };
  int unreadable = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto login = Exchange(Request("POST", "/login", kForm + CookieHeader(c.cookie),
                                  credentials("admin", kAdminPassword)));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303u) << login->body;
    auto token = TokenIn(SetCookiePair(*login));
    ASSERT_TRUE(token) << "a fresh cookie readable with the current key";
    EXPECT_TRUE(session::CheckToken(*token, kSigningKey));

    auto logout = Exchange(Request("GET", "/logout", CookieHeader(c.cookie)));
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 303u) << logout->body;
    EXPECT_EQ(TokenIn(SetCookiePair(*logout)), std::optional<std::string>(""));
    // Each case sends its cookie once to the login and once to the logout, and each reading logs
    // one line: four cases make eight.
    unreadable += 2;
  }
  int logged = 0;
  // The log also holds the lines of the successful logins, so only messages with this prefix are
  // counted.
  for (const auto& m : messagesAfterStart(server_)) {
    if (m.rfind("unreadable login-session cookie, starting afresh: session: ", 0) == 0) ++logged;
  }
  EXPECT_EQ(logged, unreadable) << server_.ProcessLog();
}

TEST_F(AppLogin, LoginKeepsTheSessionsOtherEntries) {
  session::Session s(kCookieName);
  // An old token value shows whether the login replaces the entry instead of leaving it as it was.
  s.Set("token", "stale");
  s.Set("note", "kept");
  std::string cookie =
      std::string(kCookieName) + "=" + session::CookieStore(kSessionKey).Encode(s).value();
  auto login = Exchange(Request("POST", "/login", kForm + CookieHeader(cookie),
                                credentials("admin", kAdminPassword)));
  ASSERT_TRUE(login);
  std::string pair = SetCookiePair(*login);
  // The name is passed along with the value because a value is valid only under the name it was
  // encoded for. Cutting at the first '=' is right even if the value itself ends in '=' padding.
  auto read =
      session::CookieStore(kSessionKey).Decode(kCookieName, pair.substr(pair.find('=') + 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().Get("note"), std::optional<std::string_view>("kept"));
  // Must come before the next line, which dereferences the optional.
  ASSERT_TRUE(read.value().Get("token"));
  EXPECT_NE(*read.value().Get("token"), "stale");
}

// A session whose cookie would outgrow the limit with the token in it cannot be
// saved: the login fails rather than answering success without a cookie.
TEST_F(AppLogin, ALoginWhoseCookieCannotBeSavedFails) {
  // The largest note that still fits a cookie by itself, so the token does not.
  std::string cookie;
  // Goes down from the limit in steps of 8 and stops at the first size that encodes. The room left
  // is then under a few steps' worth of characters, far less than a signed token needs.
  for (std::size_t size = session::kMaxValueLength; size > 0 && cookie.empty(); size -= 8) {
    session::Session s(kCookieName);
    s.Set("note", std::string(size, 'n'));
    auto value = session::CookieStore(kSessionKey).Encode(s);
    // Encode gives no value while the result is too long; cookie then stays empty and the loop
    // goes on with a smaller note.
    if (value) cookie = std::string(kCookieName) + "=" + value.value();
  }
  ASSERT_FALSE(cookie.empty());
  auto login = Exchange(Request("POST", "/login", kForm + CookieHeader(cookie),
                                credentials("admin", kAdminPassword)));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 500u);
  EXPECT_EQ(login->body, "session: encoded cookie value too long\n");
  // No cookie may be sent, so the browser keeps the session it had.
  EXPECT_EQ(login->Get("set-cookie"), "");
  EXPECT_TRUE(server_.WaitForLog(
      "login: the session cookie could not be saved: session: encoded cookie value too long"));
}

}  // namespace
}  // namespace zeltra::testing
