/*
 * Checks what a Request's accessors make of its raw fields and how a Cookie becomes a Set-Cookie
 * line. The Request tests fill in the fields by hand, with no server or connection, and then call
 * the accessor. Several change one field and call again on the same object, so what an earlier
 * step left in the other fields is part of the case.
 */
#include "platform/http/request.hpp"

#include <gtest/gtest.h>

#include "platform/http/cookie.hpp"

namespace zeltra::http {
namespace {

TEST(Request, CookiesFromHeader) {
  Request r;
  // The pair with a space in its name stands in the middle, so that finding b and c shows that
  // reading goes on after it. Of the two values of a, Cookie gives the first and ReadCookies keeps
  // both.
  r.header.Add("Cookie", "a=1; login-session=\"abc=\"; bad name=x; b=two words; c=ok");
  r.header.Add("Cookie", "a=second");
  EXPECT_EQ(r.Cookie("a"), "1");
  EXPECT_EQ(r.Cookie("login-session"), "abc=");
  EXPECT_EQ(r.Cookie("c"), "ok");
  EXPECT_EQ(r.Cookie("b"), "two words");
  EXPECT_EQ(r.Cookie("missing"), std::nullopt);
  EXPECT_EQ(ReadCookies(r.header, "a").size(), 2u);

  Request invalid;
  invalid.header.Add("Cookie", "q=has\"quote; r=has\\slash");
  EXPECT_EQ(invalid.Cookie("q"), std::nullopt);
  EXPECT_EQ(invalid.Cookie("r"), std::nullopt);
}

TEST(SetCookie, HeaderValues) {
  using namespace std::chrono;
  struct Case {
    Cookie cookie;
    std::string line;
  };
  Cookie full{
      "login-session", "MTYx|Zm9v", "/",  "",           system_clock::from_time_t(1700000000),
      86400,           true,        true, SameSite::Lax};
  // A negative maxAge is written as Max-Age=0; left unset, it adds no attribute. In the last case
  // the semicolon, CR and LF are dropped from the value, leaving vX: y, which is quoted for its
  // space.
  const Case cases[] = {
      {Cookie{"a", "b"}, "a=b"},
      {full,
       "login-session=MTYx|Zm9v; Path=/; Expires=Tue, 14 Nov 2023 22:13:20 GMT; Max-Age=86400; "
       "HttpOnly; "
       "Secure; SameSite=Lax"},
      {Cookie{.name = "gone", .value = "", .maxAge = -1}, "gone=; Max-Age=0"},
      {Cookie{.name = "s", .value = "two words", .sameSite = SameSite::Strict},
       "s=\"two words\"; SameSite=Strict"},
      {Cookie{.name = "bad name", .value = "x"}, ""},
      {Cookie{.name = "inj", .value = "v;\r\nX: y", .path = "/a;b"}, "inj=\"vX: y\"; Path=/ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(CookieString(c.cookie), c.line) << c.line;

  ResponseWriter w;
  SetCookie(w, full);
  SetCookie(w, Cookie{"bad name", "x"});
  EXPECT_EQ(w.SentHeader().Values("Set-Cookie").size(), 1u);
}

TEST(Request, QueryAndPostForm) {
  Request r;
  r.method = "POST";
  r.rawQuery = "a=1&a=2&b=x+y&c=%41%42&&flag";
  auto query = r.Query();
  ASSERT_TRUE(query);
  EXPECT_EQ((*query)["a"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ((*query)["b"], std::vector<std::string>{"x y"});
  EXPECT_EQ((*query)["c"], std::vector<std::string>{"AB"});
  EXPECT_EQ((*query)["flag"], std::vector<std::string>{""});
  EXPECT_EQ(query->count(""), 0u);

  r.rawQuery = "bad=%zz";
  EXPECT_FALSE(r.Query());

  r.header.Set("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  // rawQuery still holds the bad escape, so this succeeds only if PostForm leaves the query alone.
  r.body = "name=Ada+Lovelace&Hours=3";
  auto form = r.PostForm();
  ASSERT_TRUE(form);
  EXPECT_EQ((*form)["name"], std::vector<std::string>{"Ada Lovelace"});
  EXPECT_EQ((*form)["Hours"], std::vector<std::string>{"3"});

  r.body = "x=%";
  EXPECT_FALSE(r.PostForm());

  // The body is still x=%, which has just failed to decode: an empty form instead of a failure
  // shows that it is not parsed.
  r.method = "GET";
  ASSERT_TRUE(r.PostForm());
  EXPECT_TRUE(r.PostForm()->empty()) << "only POST, PUT and PATCH bodies are forms";

  r.method = "POST";
  r.header.Set("Content-Type", "multipart/form-data; boundary=x");
  ASSERT_TRUE(r.PostForm());
  EXPECT_TRUE(r.PostForm()->empty());
}

TEST(Request, FormValuePassesOverPairsThatDoNotDecode) {
  Request r;
  r.method = "POST";
  r.header.Set("Content-Type", "application/x-www-form-urlencoded");
  // The undecodable x, y and z make PostForm fail as a whole, while FormValue skips such pairs and
  // still finds the first good user.
  r.body = "x=%zz&user=ada+l&pass=a \"b\"&user=second&y=%";
  r.rawQuery = "pass=fromquery&only=q%41&z=%g";
  EXPECT_FALSE(r.PostForm());
  EXPECT_EQ(r.FormValue("user"), "ada l");
  EXPECT_EQ(r.FormValue("pass"), "a \"b\"") << "the body before the query";
  EXPECT_EQ(r.FormValue("only"), "qA");
  EXPECT_EQ(r.FormValue("x"), "");
  r.method = "GET";
  EXPECT_EQ(r.FormValue("pass"), "fromquery") << "only POST, PUT and PATCH bodies are forms";
}

TEST(Request, PathValue) {
  Request r;
  r.pathVars["id"] = "42";
  EXPECT_EQ(r.PathValue("id"), "42");
  EXPECT_EQ(r.PathValue("other"), "");
}

TEST(Request, ClientHostIsTheForwardedAddressElseThePeersHost) {
  struct Case {
    const char* remote;
    const char* client;
    const char* host;
  };
  // The port is cut off and brackets are removed only where the whole address has that form: a
  // bare ::1 is not split at its colons, and [::1]x:80 stays as it is.
  const Case cases[] = {
      {"127.0.0.1:5000", "", "127.0.0.1"},
      {"[::1]:80", "", "::1"},
      {"pipe", "", "pipe"},
      {"::1", "", "::1"},
      {"[::1]x:80", "", "[::1]x:80"},
      {"10.0.0.9:443", "203.0.113.7", "203.0.113.7"},
  };
  for (const auto& c : cases) {
    Request r;
    r.remoteAddr = c.remote;
    r.clientAddr = c.client;
    EXPECT_EQ(r.ClientHost(), c.host) << c.remote << " " << c.client;
  }
}

}  // namespace
}  // namespace zeltra::http
