/*
 * Runs a real file server over a temporary directory and checks its answers through an HTTP
 * client. The fixture writes the files first, then mounts the file server on a router, starts a
 * test server with it and connects one client, which the requests of a test share. Expectations
 * cover types, redirects, listings, conditional and range requests, and what happens when a file
 * changes on disk. The file server reads the time through a callback, so a test can move its clock
 * forward without waiting.
 */
#include "platform/http/file_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "platform/http/http_date.hpp"
#include "platform/http/router.hpp"
#include "test_client.hpp"

namespace zeltra::http {
namespace {

using testing::Client;
using testing::Req;
using testing::TempDir;
using testing::TestServer;

// A served directory inside a temporary one, with a secret beside it that no
// request may reach.
class FileServerTest : public ::testing::Test {
 protected:
  // The tree has to be in place before the server starts. The names are picked for their edge
  // cases: an upper-case extension, files with no extension whose type must come from their
  // content, and a directory without an index page, which gets a listing.
  FileServerTest() {
    temp_.Write("secret.txt", "top secret");
    temp_.Write("dist/hello.txt", "hello, world\n");
    temp_.Write("dist/style.css", "body{}");
    temp_.Write("dist/app.JS", "let x;");
    temp_.Write("dist/page", "<!DOCTYPE html><p>sniffed");
    // The length is given because the bytes start with a NUL, at which a plain C string would end.
    // The escape \x02 stops before "zz", as z is no hex digit, so there are 5 bytes.
    temp_.Write("dist/blob", std::string("\x00\x01\x02zz", 5));
    temp_.Write("dist/digits.txt", "0123456789");
    temp_.Write("dist/docs/index.html", "<h1>docs</h1>");
    temp_.Write("dist/list/b.txt", "b");
    // This name needs escaping both in a link and in HTML text, and "c:d" below would read as a
    // URL scheme if it were linked bare.
    temp_.Write("dist/list/a&<b>.txt", "a");
    temp_.Write("dist/list/c:d", "c");
    std::filesystem::create_directories(temp_.Path() / "dist/list/sub");
    Router router;
    // The clock callback captures this and reads ahead_ on use, so the fixture must stay where it
    // is and outlive the server.
    router.HandlePrefix("/", FileServer((temp_.Path() / "dist").string(), [this] {
                          return std::chrono::system_clock::now() + ahead_.load();
                        }));
    server_ = std::make_unique<TestServer>(router);
    client_ = std::make_unique<Client>(server_->Port());
  }

  // Sends one request over the shared connection and throws when no answer comes, so callers can
  // use the result without a check. Each header line in extra must bring its own "\r\n". The
  // client is told about HEAD because such an answer can announce a content length with no body
  // after it.
  testing::Answer Get(const std::string& target, std::string_view extra = {},
                      const char* method = "GET") {
    auto answer =
        client_->RoundTrip(Req(method, target, extra), std::string_view(method) == "HEAD");
    if (!answer) throw std::runtime_error("no answer for " + target);
    return *answer;
  }

  // How far the file server's clock runs ahead of the real one.
  void Advance(std::chrono::milliseconds by) { ahead_ = ahead_.load() + by; }

  // Members are destroyed in reverse order: the client, then the server, then the clock offset its
  // callback reads, and last the directory it serves. Keep this order when adding members.
  TempDir temp_;
  // Atomic, so that the server can read the offset while handling a request on another thread than
  // the one running the test.
  std::atomic<std::chrono::milliseconds> ahead_{std::chrono::milliseconds(0)};
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<Client> client_;
};

// The type comes from the extension whatever its case, as with app.JS, and from the content where
// there is no extension: the doctype makes "page" HTML and the control bytes make "blob" a plain
// octet stream.
TEST_F(FileServerTest, FilesWithTypeAndLastModified) {
  struct Case {
    std::string target;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"/hello.txt", "text/plain; charset=utf-8", "hello, world\n"},
      {"/style.css", "text/css; charset=utf-8", "body{}"},
      {"/app.JS", "text/javascript; charset=utf-8", "let x;"},
      {"/page", "text/html; charset=utf-8", "<!DOCTYPE html><p>sniffed"},
      {"/blob", "application/octet-stream", std::string("\x00\x01\x02zz", 5)},
  };
  for (const auto& c : cases) {
    auto answer = Get(c.target);
    EXPECT_EQ(answer.status, 200u) << c.target;
    EXPECT_EQ(answer.Get("content-type"), c.type) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
    EXPECT_EQ(answer.Get("accept-ranges"), "bytes") << c.target;
    EXPECT_TRUE(ParseHTTPDate(answer.Get("last-modified"))) << c.target;
  }
  auto head = Get("/hello.txt", {}, "HEAD");
  EXPECT_EQ(head.status, 200u);
  // "hello, world" is 12 bytes and the newline makes 13. HEAD must announce the same length as GET
  // while sending no body.
  EXPECT_EQ(head.Get("content-length"), "13");
  EXPECT_EQ(head.body, "");
}

TEST_F(FileServerTest, MissingIs404PlainText) {
  // The second target goes on below a regular file as if it were a directory, and the third names
  // an absent file in a directory that exists. Both must look like a plain missing path.
  for (std::string target : {"/nothing", "/hello.txt/more", "/docs/none.html"}) {
    auto answer = Get(target);
    EXPECT_EQ(answer.status, 404u) << target;
    EXPECT_EQ(answer.body, "404 page not found\n") << target;
    EXPECT_EQ(answer.Get("content-type"), "text/plain; charset=utf-8") << target;
  }
}

TEST_F(FileServerTest, NoPathReachesOutside) {
  // Whatever the router does first (301 to a clean path, or passing it on), the
  // answer is never the secret; a followed redirect lands inside the directory.
  const std::string targets[] = {
      "/../secret.txt",           "/%2e%2e/secret.txt",         "/%2E%2E%2Fsecret.txt",
      "/..%2fsecret.txt",         "/docs/..%2f..%2fsecret.txt", "/..\\secret.txt",
      "/%5c..%5csecret.txt",      "/hello.txt%00.css",          "/%00",
      "/%c0%ae%c0%ae/secret.txt", "/.%2e/.%2e/secret.txt",      "http://host/../secret.txt",
  };
  // The targets spell the dots and separators in different ways: %2e is a dot, %2f a slash, %5c a
  // backslash, and %c0%ae an overlong form of a dot that is not valid UTF-8. Others carry a NUL,
  // or a whole URL in place of a path.
  for (const auto& target : targets) {
    auto answer = Get(target);
    // The limit of 3 hops ends the loop even if redirects go in a circle. A target still answering
    // 301 by then fails the 404 check below.
    for (int hops = 0; answer.status == 301 && hops < 3; ++hops)
      answer = Get(answer.Get("location"));
    EXPECT_NE(answer.body, "top secret") << target;
    EXPECT_EQ(answer.status, 404u) << target;
  }
}

TEST_F(FileServerTest, Redirects) {
  // The method defaults to GET, so a row names one only when it needs another.
  struct Case {
    std::string target;
    std::string location;
    const char* method = "GET";
  };
  // Directories gain a trailing slash, files lose it, and index.html gives way to its directory.
  // The query must survive, as in /docs?x=1. In the CONNECT rows a Location that kept both leading
  // slashes would be read by a browser as a host name, so they must shrink to one.
  const Case cases[] = {
      {"/docs", "/docs/"},
      {"/docs?x=1", "/docs/?x=1"},
      {"/hello.txt/", "/hello.txt"},
      {"/docs/index.html", "/docs/"},
      {"/index.html", "/"},
      {"/list/sub", "/list/sub/"},
      // CONNECT skips the router's cleaning; the redirect still stays on this site.
      {"//evil.com/index.html", "/evil.com/", "CONNECT"},
      {"//docs/index.html", "/docs/", "CONNECT"},
  };
  for (const auto& c : cases) {
    auto answer = Get(c.target, {}, c.method);
    EXPECT_EQ(answer.status, 301u) << c.target;
    EXPECT_EQ(answer.Get("location"), c.location) << c.target;
    EXPECT_EQ(answer.body, "") << c.target;
  }
}

TEST_F(FileServerTest, DirectoryIndexAndListing) {
  auto index = Get("/docs/");
  EXPECT_EQ(index.status, 200u);
  EXPECT_EQ(index.body, "<h1>docs</h1>");
  EXPECT_EQ(index.Get("content-type"), "text/html; charset=utf-8");

  auto listing = Get("/list/");
  EXPECT_EQ(listing.status, 200u);
  EXPECT_EQ(listing.Get("content-type"), "text/html; charset=utf-8");
  // Entries are sorted by name, although b.txt was written before a&<b>.txt. The link and the text
  // are escaped differently: < becomes %3C in the href and &lt; in the text. The ./ before c:d
  // keeps a browser from taking "c" for a scheme, and a directory ends in a slash.
  EXPECT_EQ(listing.body,
            "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
            "<a href=\"a&amp;%3Cb%3E.txt\">a&amp;&lt;b&gt;.txt</a>\n"
            "<a href=\"b.txt\">b.txt</a>\n"
            "<a href=\"./c:d\">c:d</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "</pre>\n");
}

TEST_F(FileServerTest, ConditionalGet) {
  auto first = Get("/hello.txt");
  std::string modified = first.Get("last-modified");
  ASSERT_FALSE(modified.empty());

  // An HTTP date has whole seconds only, while a file's time may hold fractions. Sending back the
  // server's own date must still count as unmodified, so the fraction may not enter the
  // comparison.
  auto same = Get("/hello.txt", "If-Modified-Since: " + modified + "\r\n");
  EXPECT_EQ(same.status, 304u);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(same.Get("content-length"), "");

  // One hour before the file's own time, so the file counts as modified since then:
  // If-Modified-Since sends it again and If-Unmodified-Since fails with 412. A date that cannot be
  // parsed is ignored.
  std::string older = FormatHTTPDate(*ParseHTTPDate(modified) - std::chrono::hours(1));
  EXPECT_EQ(Get("/hello.txt", "If-Modified-Since: " + older + "\r\n").status, 200u);
  EXPECT_EQ(Get("/hello.txt", "If-Modified-Since: not a date\r\n").status, 200u);
  EXPECT_EQ(Get("/hello.txt", "If-Unmodified-Since: " + older + "\r\n").status, 412u);
  EXPECT_EQ(Get("/hello.txt", "If-None-Match: *\r\n").status, 304u);
  // Dates far from now compare as the dates they are; a truncated one is no date.
  struct Case {
    std::string header;
    unsigned status;
  };
  // Signed 64-bit nanoseconds around 1970 reach from about 1677 to 2262, so 1600 and 2300 would
  // wrap if converted to them. Wrapped, 1600 could pass for a date after the file's and turn the
  // expected 200 into a 304.
  const Case cases[] = {
      {"If-Modified-Since: Sat, 01 Jan 1600 00:00:00 GMT", 200},
      {"If-Modified-Since: Sun, 06 Nov 2030", 200},
      {"If-Unmodified-Since: Mon, 01 Jan 2300 00:00:00 GMT", 200},
      {"If-Unmodified-Since: Sat, 01 Jan 1600 00:00:00 GMT", 412},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Get("/hello.txt", c.header + "\r\n").status, c.status) << c.header;
  // A listing is conditional too. The date lies an hour ahead, so the directory just created
  // cannot be newer than it.
  EXPECT_EQ(
      Get("/list/", "If-Modified-Since: " +
                        FormatHTTPDate(std::chrono::system_clock::now() + std::chrono::hours(1)) +
                        "\r\n")
          .status,
      304u);
}

// Files that have not changed for a while are served from memory: the answers stay
// the same, and a change on disk shows at once.
TEST_F(FileServerTest, KeptFilesFollowTheFileOnDisk) {
  // An hour back, so that the change below leaves other times whatever the tick of the
  // file system's clock.
  auto hello = temp_.Path() / "dist/hello.txt";
  std::filesystem::last_write_time(hello,
                                   std::filesystem::last_write_time(hello) - std::chrono::hours(1));
  // Older than the file server trusts a file's times to show the next change.
  Advance(std::chrono::milliseconds(3100));
  struct Case {
    std::string target, extra;
    unsigned status;
    std::string type, body;
  };
  const Case cases[] = {
      {"/hello.txt", "", 200, "text/plain; charset=utf-8", "hello, world\n"},
      {"/page", "", 200, "text/html; charset=utf-8", "<!DOCTYPE html><p>sniffed"},
      {"/blob", "", 200, "application/octet-stream", std::string("\x00\x01\x02zz", 5)},
      {"/digits.txt", "Range: bytes=2-4\r\n", 206, "text/plain; charset=utf-8", "234"},
      {"/digits.txt", "Range: bytes=20-\r\n", 416, "text/plain; charset=utf-8",
       "invalid range: failed to overlap\n"},
      {"/docs/", "", 200, "text/html; charset=utf-8", "<h1>docs</h1>"},
      {"/hello.txt/", "", 301, "", ""},
  };
  // The first round lets the server load the files and the second can be answered from memory.
  // Both must give the same status, type and body, including ranges, errors and redirects.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      auto answer = Get(c.target, c.extra);
      EXPECT_EQ(answer.status, c.status) << c.target << " round " << round;
      EXPECT_EQ(answer.Get("content-type"), c.type) << c.target << " round " << round;
      EXPECT_EQ(answer.body, c.body) << c.target << " round " << round;
    }
  }
  auto head = Get("/hello.txt", {}, "HEAD");
  EXPECT_EQ(head.Get("content-length"), "13");
  EXPECT_EQ(head.body, "");
  std::string modified = Get("/hello.txt").Get("last-modified");
  EXPECT_EQ(Get("/hello.txt", "If-Modified-Since: " + modified + "\r\n").status, 304u);

  // The first text has the same 13 bytes as the old one, so the size cannot reveal the change and
  // the file's time has to. The second grows to 26 bytes and the last is empty, which is still a
  // 200 and not a missing file.
  const std::string changes[] = {"HELLO, WORLD\n", "longer than it was before\n", ""};
  for (const auto& text : changes) {
    temp_.Write("dist/hello.txt", text);
    auto answer = Get("/hello.txt");
    EXPECT_EQ(answer.status, 200u) << text;
    EXPECT_EQ(answer.body, text);
  }
  // A copy in memory must not outlive its file: once removed, the path is a 404.
  std::filesystem::remove(temp_.Path() / "dist/hello.txt");
  EXPECT_EQ(Get("/hello.txt").status, 404u);
}

// A file too large to keep in memory is sent from the file, whole or in part.
TEST_F(FileServerTest, LargeFilesAreSentFromTheFile) {
  std::string large;
  // Counts upwards until the text reaches at least 3 MiB. The running numbers make stretches of it
  // differ, so a part sent from a wrong offset would show.
  for (int i = 0; large.size() < (3u << 20); ++i) large += std::to_string(i) + "\n";
  temp_.Write("dist/large.txt", large);
  auto whole = Get("/large.txt");
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.Get("content-length"), std::to_string(large.size()));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(whole.body == large);
  // Both ends of a range are included, so this asks for 1000099 - 1000000 + 1 = 100 bytes.
  auto part = Get("/large.txt", "Range: bytes=1000000-1000099\r\n");
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, large.substr(1000000, 100));
  auto head = Get("/large.txt", {}, "HEAD");
  EXPECT_EQ(head.Get("content-length"), std::to_string(large.size()));
  EXPECT_EQ(head.body, "");
  // The connection is still in step after each.
  EXPECT_EQ(Get("/hello.txt").body, "hello, world\n");
}

TEST_F(FileServerTest, ByteRanges) {
  struct Case {
    std::string range;
    unsigned status;
    std::string body;
    std::string contentRange;
  };
  // The file has 10 bytes, at offsets 0 to 9. A suffix counts from the end: -3 starts at 10 - 3 =
  // 7. Ends past the file are cut to 9, and -100 covers it whole yet stays a 206. A start at 10,
  // or a suffix of no bytes, overlaps nothing and gives 416. An empty contentRange means the
  // header is absent.
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=4-", 206, "456789", "bytes 4-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=-100", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=-0", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      {"bytes=5-2", 200, "0123456789", ""},      // malformed: ignored
      {"items=0-1", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    auto answer = Get("/digits.txt", "Range: " + c.range + "\r\n");
    EXPECT_EQ(answer.status, c.status) << c.range;
    EXPECT_EQ(answer.body, c.body) << c.range;
    EXPECT_EQ(answer.Get("content-range"), c.contentRange) << c.range;
  }

  auto modified = Get("/digits.txt").Get("last-modified");
  // If-Range asks for the part only if the file is still the one the client knows. With the
  // current date the range holds; with an older one the whole file comes back, so that a client
  // does not join pieces of two versions.
  auto current = Get("/digits.txt", "Range: bytes=0-0\r\nIf-Range: " + modified + "\r\n");
  EXPECT_EQ(current.status, 206u);
  auto stale =
      Get("/digits.txt", "Range: bytes=0-0\r\nIf-Range: Mon, 01 Jan 2001 00:00:00 GMT\r\n");
  EXPECT_EQ(stale.status, 200u);
  EXPECT_EQ(stale.body, "0123456789");
}

}  // namespace
}  // namespace zeltra::http
