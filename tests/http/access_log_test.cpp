#include "platform/http/access_log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/http/router.hpp"
#include "platform/log/log.hpp"
#include "test_client.hpp"

namespace zeltra::http {
namespace {

using testing::Client;
using testing::TestServer;

// A fixed zone seven hours west of UTC, so that the offset is known.
class AccessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "ABC+7", 1);
    ::tzset();
    log::UseAccessSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
  }
  void TearDown() override { log::UseAccessSink(nullptr); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(lines_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::ostringstream lines_;
};

std::string logQuoted(std::string_view text) {
  std::string out;
  AppendLogQuoted(out, text);
  return out;
}

TEST(AppendLogQuoted, EscapingTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"/plain/path?a=1", "/plain/path?a=1"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {std::string("nul\0.", 5), "nul\\x00."},
      {"\x01\x1b\x1f", "\\x01\\x1b\\x1f"},
      {"del\x7f", "del\\u007f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // printable UTF-8 stays
      {"\xc2\x85", "\\u0085"},                                   // C1 control
      {"\xc2\xa0", "\\u00a0"},                                   // no-break space
      {"\xc2\xad", "\\u00ad"},                                   // soft hyphen (format)
      {"\xe2\x80\x8b", "\\u200b"},                               // zero width space
      {"\xe2\x80\xa8", "\\u2028"},                               // line separator
      {"\xee\x80\x80", "\\ue000"},                               // private use
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},                          // U+FFFD itself is printable
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                  // emoji
      {"\xf3\xa0\x80\x81", "\\U000e0001"},                       // language tag
      {"\xf4\x8f\xbf\xbf", "\\U0010ffff"},                       // non-character
      {"\xff", "\\xff"},                                         // never UTF-8
      {"\xc3", "\\xc3"},                                         // truncated
      {"\xc0\xae", "\\xc0\\xae"},                                // overlong '.'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},                       // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                       // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},              // above U+10FFFF
      {"a\xe2\x82z", "a\\xe2\\x82z"},                            // broken in the middle
  };
  for (const auto& c : cases) EXPECT_EQ(logQuoted(c.in), c.out) << c.in;
}

TEST_F(AccessLogTest, FormatAccessLineFields) {
  std::tm tm{};
  tm.tm_year = 2000 - 1900;
  tm.tm_mon = 9;
  tm.tm_mday = 10;
  tm.tm_hour = 13;
  tm.tm_min = 55;
  tm.tm_sec = 36;
  tm.tm_isdst = -1;
  auto arrival = std::chrono::system_clock::from_time_t(std::mktime(&tm));

  struct Case {
    std::string remote;
    std::string user;
    std::string target;
    std::string line;
  };
  const Case cases[] = {
      {"127.0.0.1:5000", "", "/a?b=1",
       "127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /a?b=1 HTTP/1.1\" 404 19"},
      {"[::1]:5000", "", "/", "::1 - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.1\" 404 19"},
      {"pipe", "", "/", "pipe - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.1\" 404 19"},
      {"1.2.3.4:80", "frank", "http://frank@host/x",
       "1.2.3.4 - frank [10/Oct/2000:13:55:36 -0700] \"GET http://REDACTED@host/x HTTP/1.1\" 404 "
       "19"},
      {"1.2.3.4:80", "evil\nline", "/",
       "1.2.3.4 - evil\\nline [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.1\" 404 19"},
  };
  for (const auto& c : cases) {
    Request r;
    r.method = "GET";
    r.proto = "HTTP/1.1";
    r.remoteAddr = c.remote;
    r.user = c.user;
    r.target = c.target;
    EXPECT_EQ(FormatAccessLine(r, arrival, 404, 19), c.line);
  }

  // A password never reaches the log: neither a "password" field of the query nor
  // the user information of an absolute target. The rest stays as it came.
  struct Redacted {
    std::string target;
    std::string shown;
  };
  const Redacted redacted[] = {
      {"/login?username=admin&password=hunter2", "/login?username=admin&password=REDACTED"},
      {"/login?password=a&password=b&x=1", "/login?password=REDACTED&password=REDACTED&x=1"},
      {"/login?pass%77ord=hunter2", "/login?pass%77ord=REDACTED"},
      {"/login?password", "/login?password"},
      {"/login?passwords=kept&mypassword=kept", "/login?passwords=kept&mypassword=kept"},
      {"http://admin:hunter2@host/login?password=x",
       "http://REDACTED@host/login?password=REDACTED"},
      {"http://host/a@b", "http://host/a@b"},
      {"/a@b:c", "/a@b:c"},
  };
  for (const auto& c : redacted) {
    Request r;
    r.method = "POST";
    r.proto = "HTTP/1.1";
    r.remoteAddr = "1.2.3.4:80";
    r.target = c.target;
    EXPECT_EQ(FormatAccessLine(r, arrival, 500, 23),
              "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"POST " + c.shown + " HTTP/1.1\" 500 23")
        << c.target;
  }

  // Without a target as received, the path and query stand for it.
  Request r;
  r.method = "GET";
  r.proto = "HTTP/1.0";
  r.remoteAddr = "10.0.0.1:1";
  r.path = "/a b";
  r.rawQuery = "q=\"";
  EXPECT_EQ(FormatAccessLine(r, arrival, 200, 0),
            "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /a%20b?q=\\\" HTTP/1.0\" 200 0");
}

// The time text is made once a second and shared; each line must still show its own
// arrival's second in local time, also where the zone's offset changes, whatever
// seconds other threads log at the same time and in whatever order.
TEST(AccessLogTime, EachLineShowsItsOwnSecondAcrossAChangeOfOffset) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // 2024-03-31 01:00:00 UTC, when the clocks go from 02:00 CET to 03:00 CEST.
  const std::time_t change = 1711846800;
  std::vector<std::time_t> seconds;
  for (int step = -3; step <= 3; ++step) seconds.push_back(change + step);
  // Seconds apart by multiples of a few, a step back, an hour and a day away.
  for (int step : {4, 8, -4, -8, 0, -3600, 86400, 1}) seconds.push_back(change + step);
  auto expected = [](std::time_t second) {
    std::tm local{};
    localtime_r(&second, &local);
    char text[40];
    std::strftime(text, sizeof text, "[%d/%b/%Y:%H:%M:%S %z]", &local);
    return std::string(text);
  };
  auto logged = [](std::time_t second) {
    Request r;
    r.method = "GET";
    r.proto = "HTTP/1.1";
    r.remoteAddr = "1.2.3.4:5";
    r.target = "/";
    std::string line = FormatAccessLine(r, std::chrono::system_clock::from_time_t(second), 200, 0);
    auto open = line.find('[');
    return line.substr(open, line.find(']') - open + 1);
  };
  EXPECT_EQ(logged(change - 1), "[31/Mar/2024:01:59:59 +0100]");
  EXPECT_EQ(logged(change), "[31/Mar/2024:03:00:00 +0200]");

  std::vector<std::string> wanted;
  for (auto second : seconds) wanted.push_back(expected(second));
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread in an order of its own, many times over.
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < seconds.size(); ++i) {
          std::size_t at = (i * (t + 1) + round + t) % seconds.size();
          if (logged(seconds[at]) != wanted[at]) seen[t].push_back(logged(seconds[at]));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(seen[t].empty()) << "thread " << t << ": " << seen[t].front();
}

TEST_F(AccessLogTest, OneLinePerRequestAfterTheAnswer) {
  Router router;
  router.Handle("/ok", [](ResponseWriter& w, Request&) { w.Write("hello"); });
  router.Handle("/silent", [](ResponseWriter&, Request&) {});
  router.Handle("/made", [](ResponseWriter& w, Request&) { w.WriteHeader(201); });
  TestServer server(AccessLog(router));
  Client client(server.Port());
  const std::string targets[] = {
      "/ok",
      "/silent",
      "/made",
      "/missing?x=1",
      "//ok",
      "/q\"uote\\back",
      "/caf\xc3\xa9/\xff/\xc2\xa0/\xe2\x80\x8b",
      "http://joe:secret@example.org/ok",
  };
  for (const auto& target : targets) {
    ASSERT_TRUE(client.RoundTrip("GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n")) << target;
  }
  ASSERT_TRUE(client.RoundTrip("HEAD /ok HTTP/1.1\r\nHost: t\r\n\r\n", true));

  const std::string tail[] = {
      "\"GET /ok HTTP/1.1\" 200 5",
      "\"GET /silent HTTP/1.1\" 200 0",
      "\"GET /made HTTP/1.1\" 201 0",
      "\"GET /missing?x=1 HTTP/1.1\" 404 19",
      "\"GET //ok HTTP/1.1\" 301 0",
      "\"GET /q\\\"uote\\\\back HTTP/1.1\" 404 19",
      "\"GET /caf\xc3\xa9/\\xff/\\u00a0/\\u200b HTTP/1.1\" 404 19",
      "\"GET http://REDACTED@example.org/ok HTTP/1.1\" 200 5",
      "\"HEAD /ok HTTP/1.1\" 200 5",
  };
  auto lines = Lines();
  ASSERT_EQ(lines.size(), std::size(tail)) << lines_.str();
  const std::regex head(
      R"(^127\.0\.0\.1 - (-|joe) \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d -0700\] )");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_search(lines[i], head)) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("] " + tail[i])) << lines[i];
  }
  EXPECT_NE(lines[7].find(" - joe ["), std::string::npos) << lines[7];
}

// What the server refuses by itself, before any handler, is logged all the same,
// with "-" for what it could not read.
TEST_F(AccessLogTest, TheServersOwnRefusalsAreLogged) {
  ServerOptions options;
  options.refused = LogRefusal;
  options.maxHeaderBytes = 1024;
  options.maxBodyBytes = 1000;
  options.headerTimeout = std::chrono::milliseconds(300);
  auto handler = AccessLog([](ResponseWriter& w, Request&) { w.Write("ok"); });
  struct Case {
    std::string request;
    std::string tail;
  };
  const Case cases[] = {
      {"HELLO THERE\r\n\r\n", "\"- - -\" 400 15"},
      {"GET / HTTP/2.0\r\nHost: t\r\n\r\n", "\"GET / HTTP/2.0\" 505 30"},
      {"GET /?password=x HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
       "\"GET /?password=REDACTED HTTP/1.1\" 400 15"},
      {"POST /big HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n",
       "\"POST /big HTTP/1.1\" 413 28"},
      {"GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n",
       "\"GET / HTTP/1.1\" 431 35"},
      {"GET / HTTP/1.1\r\nHo", "\"GET / HTTP/1.1\" 408 19"},
      {"GET /not-ended", "\"- - -\" 408 19"},
  };
  {
    TestServer server(handler, options);
    for (const auto& c : cases) {
      Client client(server.Port());
      ASSERT_TRUE(client.RoundTrip(c.request)) << c.tail;
    }
  }
  {
    // Over the cap of one address: refused on accepting. A server of its own, as the
    // connections above may not all have ended on the server's side yet.
    options.maxConnectionsPerAddress = 2;
    TestServer server(handler, options);
    Client first(server.Port()), second(server.Port());
    ASSERT_TRUE(first.RoundTrip(testing::Req("GET", "/")));
    ASSERT_TRUE(second.RoundTrip(testing::Req("GET", "/")));
    Client third(server.Port());
    auto refused = third.RoundTrip(testing::Req("GET", "/"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503u);
  }
  auto lines = Lines();
  std::vector<std::string> tails;
  for (const auto& c : cases) tails.push_back(c.tail);
  tails.push_back("\"GET / HTTP/1.1\" 200 2");
  tails.push_back("\"GET / HTTP/1.1\" 200 2");
  tails.push_back("\"- - -\" 503 23");
  ASSERT_EQ(lines.size(), tails.size()) << lines_.str();
  const std::regex head(R"(^127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d -0700\] )");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_search(lines[i], head)) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("] " + tails[i])) << lines[i] << " expected " << tails[i];
  }
}

TEST_F(AccessLogTest, ArrivalIsWhenTheHeaderCameNotWhenTheBodyEnded) {
  using namespace std::chrono_literals;
  // 20:55:36 UTC, which is 13:55:36 seven hours west.
  const std::chrono::system_clock::time_point sent =
      std::chrono::sys_days(std::chrono::year(2000) / 10 / 10) + 20h + 55min + 36s;
  std::atomic<std::chrono::system_clock::time_point> now{sent};
  std::promise<void> timeRead;
  std::atomic<bool> read{false};
  ServerOptions options;
  options.clock = [&] {
    auto time = now.load();
    if (!read.exchange(true)) timeRead.set_value();
    return time;
  };
  TestServer server(AccessLog([](ResponseWriter& w, Request&) { w.Write("ok"); }), options);
  Client client(server.Port());
  ASSERT_TRUE(client.Send("POST /slow HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\n"));
  // The server has the header and has taken its time; the body comes seconds later.
  ASSERT_EQ(timeRead.get_future().wait_for(10s), std::future_status::ready);
  now = sent + 2100ms;
  ASSERT_TRUE(client.RoundTrip("ab"));

  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[10/Oct/2000:13:55:36 -0700]"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace zeltra::http
