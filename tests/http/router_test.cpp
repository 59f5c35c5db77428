/*
 * Checks which route answers a request, how unclean paths are redirected, and what Redirect sends.
 * Apart from the CleanPath table, which calls the function directly, the tests build a Router, put
 * it behind a TestServer and send it requests through a Client, so paths and headers are checked
 * as they travel over HTTP. The routing handlers answer with their own names, which lets the body
 * tell which route ran.
 */
#include "platform/http/router.hpp"

#include <gtest/gtest.h>

#include "platform/http/clean_path.hpp"
#include "platform/http/redirect.hpp"
#include "test_client.hpp"

namespace zeltra::http {
namespace {

using testing::Client;
using testing::Req;
using testing::TestServer;

// Each route answers its own name and its path variables.
Handler named(std::string name) {
  // The name is captured by value because the handler outlives this call.
  return [name](ResponseWriter& w, Request& r) {
    std::string text = name;
    for (const auto& [key, value] : r.pathVars) text += " " + key + "=" + value;
    w.Write(text);
  };
}

Router testRoutes() {
  Router router;
  // The order of registration is part of the tests. /items/check/{name} has to precede
  // /items/{id}/delete, or DELETE /items/check/delete would go to the latter, and /items/add has
  // to precede /items/{id}. A route without a method list takes OPTIONS as well as GET.
  router.Handle("/", named("home"));
  router.Handle("/items/check/{name}", named("check"));
  router.Handle("/items", named("list"));
  router.Handle("/items/add", named("add"), {"GET", "POST"});
  router.Handle("/items/{id}/delete", named("delete"), {"DELETE"});
  router.Handle("/items/{id}", named("show"), {"GET"});
  router.Handle("/items/{id}/update", named("update"), {"GET", "POST"});
  router.Handle("/items/import", named("import"), {"POST"});
  router.Handle("/items/{id}/parts/{part_id}/delete", named("part-delete"), {"DELETE"});
  // Matches every path, so it has to come last: registered earlier, it would answer in place of
  // the routes after it.
  router.HandlePrefix("/", named("static"));
  return router;
}

TEST(Router, FirstMatchOfPathAndMethodWins) {
  struct Case {
    std::string method;
    std::string target;
    std::string answer;
  };
  // A variable covers exactly one segment: /items/3/parts/9/delete does not match
  // /items/{id}/delete with a longer id, but reaches the route with two variables.
  const Case cases[] = {
      {"GET", "/", "home"},
      {"OPTIONS", "/", "home"},
      {"GET", "/items", "list"},
      {"GET", "/items/add", "add"},  // registered before /items/{id}
      {"POST", "/items/add", "add"},
      {"GET", "/items/7", "show id=7"},
      {"GET", "/items/import", "show id=import"},  // the POST-only route comes later
      {"POST", "/items/import", "import"},
      {"DELETE", "/items/7/delete", "delete id=7"},
      {"GET", "/items/7/delete", "static"},  // method mismatch falls through
      {"POST", "/items/7", "static"},
      {"GET", "/items/check/delete", "check name=delete"},
      {"DELETE", "/items/3/parts/9/delete", "part-delete id=3 part_id=9"},
      {"GET", "/items/", "static"},  // a trailing slash is another path
      {"GET", "/items/7/update/more", "static"},
      {"GET", "/items/a%20b", "show id=a b"},  // variables see the decoded path
      {"GET", "/style.css", "static"},
  };
  TestServer server(testRoutes());
  Client client(server.Port());
  for (const auto& c : cases) {
    auto answer = client.RoundTrip(Req(c.method, c.target));
    ASSERT_TRUE(answer) << c.method << " " << c.target;
    EXPECT_EQ(answer->status, 200u) << c.method << " " << c.target;
    EXPECT_EQ(answer->body, c.answer) << c.method << " " << c.target;
  }
}

TEST(Router, WithoutCatchAllUnmatchedIs404) {
  Router router;
  router.Handle("/only", named("only"), {"GET"});
  TestServer server(router);
  Client client(server.Port());
  // The path is known and only the method differs, yet the answer is 404, not 405.
  auto answer = client.RoundTrip(Req("POST", "/only"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404u);
  EXPECT_EQ(answer->body, "404 page not found\n");
  EXPECT_EQ(answer->Get("content-type"), "text/plain; charset=utf-8");
}

TEST(Router, UncleanPathsAreRedirectedWithTheirQuery) {
  struct Case {
    std::string method;
    std::string target;
    std::string location;
  };
  // The catch-all route would answer these paths with 200, so the redirect has to come before
  // matching. Dots are judged after decoding, which makes /%2e%2e/secret climb like /../secret,
  // while a space is escaped again in the Location. The query is carried over unchanged.
  const Case cases[] = {
      {"GET", "//items", "/items"},
      {"GET", "/a/../b", "/b"},
      {"GET", "/a/./b/", "/a/b/"},
      {"POST", "/x//y?q=1&r=%20", "/x/y?q=1&r=%20"},
      {"DELETE", "/../../etc/passwd", "/etc/passwd"},
      {"GET", "/%2e%2e/secret", "/secret"},
      {"GET", "/a%20b//c", "/a%20b/c"},
  };
  TestServer server(testRoutes());
  Client client(server.Port());
  for (const auto& c : cases) {
    auto answer = client.RoundTrip(Req(c.method, c.target));
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, 301u) << c.target;
    EXPECT_EQ(answer->Get("location"), c.location) << c.target;
    EXPECT_EQ(answer->body, "") << c.target;
  }
}

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A result starts with a slash and keeps a trailing one, but a final .. leaves none: /a/b/..
  // gives /a. In /a/b/c/../../d the two .. remove c and then b. At the root .. has no effect, and
  // ... is an ordinary name.
  const Case cases[] = {
      {"", "/"},          {"/", "/"},           {"a", "/a"},
      {"a/b/", "/a/b/"},  {"//", "/"},          {"/a//b", "/a/b"},
      {"/a/./b", "/a/b"}, {"/a/b/..", "/a"},    {"/a/b/../", "/a/"},
      {"/..", "/"},       {"/../a/../..", "/"}, {"/a/.../b", "/a/.../b"},
      {"/.", "/"},        {"/./", "/"},         {"/a/b/c/../../d", "/a/d"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

TEST(Redirect, BodyOnlyForGet) {
  Router router;
  router.Handle("/go",
                [](ResponseWriter& w, Request& r) { Redirect(w, r, "/there?a=1&b=\"x\"", 303); });
  router.Handle("/login", [](ResponseWriter& w, Request& r) { RedirectWithBody(w, r, "/", 303); });
  router.Handle("/rel/page", [](ResponseWriter& w, Request& r) { Redirect(w, r, "other", 307); });
  router.HandlePrefix("/", [](ResponseWriter& w, Request& r) { Redirect(w, r, "next", 302); });
  TestServer server(router);
  Client client(server.Port());

  auto get = client.RoundTrip(Req("GET", "/go"));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 303u);
  EXPECT_EQ(get->Get("location"), "/there?a=1&b=\"x\"");
  EXPECT_EQ(get->Get("content-type"), "text/html; charset=utf-8");
  // The Location carries the target as given, while the link in the body has it escaped for HTML.
  EXPECT_EQ(get->body, "<a href=\"/there?a=1&amp;b=&#34;x&#34;\">See Other</a>.\n\n");

  // The zero length matters for HEAD, whose answer has no body in any case: it shows that Redirect
  // wrote nothing.
  for (std::string method : {"POST", "DELETE", "HEAD"}) {
    auto other = client.RoundTrip(Req(method, "/go"), method == "HEAD");
    ASSERT_TRUE(other) << method;
    EXPECT_EQ(other->status, 303u) << method;
    EXPECT_EQ(other->body, "") << method;
    EXPECT_EQ(other->Get("content-length"), "0") << method;
  }

  auto forced = client.RoundTrip(Req("POST", "/login"));
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->body, "<a href=\"/\">See Other</a>.\n\n");

  auto relative = client.RoundTrip(Req("GET", "/rel/page"));
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->status, 307u);
  // A relative target replaces the last segment of the request's path, here page.
  EXPECT_EQ(relative->Get("location"), "/rel/other");
  EXPECT_EQ(relative->body, "<a href=\"/rel/other\">Temporary Redirect</a>.\n\n");

  // Browsers read a backslash as a slash: unescaped, this Location leads to evil.example.
  auto backslash = client.RoundTrip(Req("GET", "/%5Cevil.example/page"));
  ASSERT_TRUE(backslash);
  EXPECT_EQ(backslash->status, 302u);
  EXPECT_EQ(backslash->Get("location"), "/%5Cevil.example/next");
  EXPECT_EQ(backslash->body, "<a href=\"/%5Cevil.example/next\">Found</a>.\n\n");
}

}  // namespace
}  // namespace zeltra::http
