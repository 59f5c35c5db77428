// The real server on the wire: access-log lines for awkward requests, malformed and
// oversized requests, a slow client, and many connections at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <regex>

#include "config/settings.hpp"
#include "http/app/app_client.hpp"

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;

class AppWire : public ::testing::Test {
 protected:
  ServerProcess server_;
};

std::int64_t unixNow() {
  return std::chrono::floor<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The access log's time for `t` in the fixture's zone, seven hours west of UTC.
std::string logTime(std::int64_t t) {
  std::time_t shifted = t - 7 * 3600;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "[%d/%b/%Y:%H:%M:%S -0700]", &tm);
  return buffer;
}

std::string stylesheet() {
  std::ifstream in(ServerProcess::SourceDir() / "dist/css/zeltra.css", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(AppWire, AccessLogWritesOneEscapedLinePerRequest) {
  const std::string css = std::to_string(stylesheet().size());
  struct Case {
    std::string request;
    std::string line;  // with TIME for the bracketed arrival time
  };
  const Case cases[] = {
      {"GET /a\"b\\c HTTP/1.1\r\nHost: t\r\n\r\n",
       R"(127.0.0.1 - - TIME "GET /a\"b\\c HTTP/1.1" 404 19)"},
      {"GET /caf\xff\xfe?q=1&r=\"x\" HTTP/1.1\r\nHost: t\r\n\r\n",
       R"(127.0.0.1 - - TIME "GET /caf\xff\xfe?q=1&r=\"x\" HTTP/1.1" 404 19)"},
      // Valid UTF-8 that does not print: a C1 control, a zero-width space, a tag.
      {"GET /\xc2\x85\xe2\x80\x8b\xf3\xa0\x80\x81 HTTP/1.1\r\nHost: t\r\n\r\n",
       R"(127.0.0.1 - - TIME "GET /\u0085\u200b\U000e0001 HTTP/1.1" 404 19)"},
      {"GET /caf\xc3\xa9 HTTP/1.1\r\nHost: t\r\n\r\n",
       "127.0.0.1 - - TIME \"GET /caf\xc3\xa9 HTTP/1.1\" 404 19"},
      // The user of an absolute target, decoded, escaped like the target; in the
      // target the user information reads REDACTED.
      {"GET http://us%0Aer%22@test/css/zeltra.css HTTP/1.1\r\nHost: test\r\n\r\n",
       R"(127.0.0.1 - us\ner\" TIME "GET http://REDACTED@test/css/zeltra.css HTTP/1.1" 200 )" +
           css},
      // A login in the query string leaves no password in the log.
      {"POST /login?username=admin&password=" + std::string(kAdminPassword) +
           " HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n",
       R"(127.0.0.1 - - TIME "POST /login?username=admin&password=REDACTED HTTP/1.1" 303 36)"},
      {"POST http://admin:" + std::string(kAdminPassword) +
           "@t/login?password=wrong HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n",
       R"(127.0.0.1 - admin TIME "POST http://REDACTED@t/login?password=REDACTED HTTP/1.1" 500 23)"},
      {"GET /css/zeltra.css?v=1%202 HTTP/1.0\r\n\r\n",
       R"(127.0.0.1 - - TIME "GET /css/zeltra.css?v=1%202 HTTP/1.0" 200 )" + css},
      {"POST /teachers HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\na=b",
       R"(127.0.0.1 - - TIME "POST /teachers HTTP/1.1" 307 0)"},
      {"GET //teachers HTTP/1.1\r\nHost: t\r\n\r\n",
       R"(127.0.0.1 - - TIME "GET //teachers HTTP/1.1" 301 0)"},
      {"HEAD /css/zeltra.css HTTP/1.1\r\nHost: t\r\n\r\n",
       R"(127.0.0.1 - - TIME "HEAD /css/zeltra.css HTTP/1.1" 200 0)"},
      {"POST /login HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n",
       R"(127.0.0.1 - - TIME "POST /login HTTP/1.1" 500 23)"},
  };
  std::int64_t before = unixNow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Client client(ServerProcess::Port());
    ASSERT_TRUE(client.RoundTrip(c.request, c.request.rfind("HEAD", 0) == 0));
  }
  std::int64_t after = unixNow();
  EXPECT_EQ(server_.AccessLog().find(kAdminPassword), std::string::npos);
  auto lines = server_.AccessLines();
  ASSERT_EQ(lines.size(), std::size(cases)) << server_.AccessLog();
  static const std::regex time(R"(\[\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2} -0700\])");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[i], match, time)) << lines[i];
    bool inRange = false;
    for (auto t = before; t <= after; ++t) inRange = inRange || match.str() == logTime(t);
    EXPECT_TRUE(inRange) << match.str();
    EXPECT_EQ(std::string(match.prefix()) + "TIME" + std::string(match.suffix()), cases[i].line);
  }
}

// True when the server ends the connection, after an answer or without one.
bool closedBy(Client& client, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (client.ClosedByPeer()) return true;
  }
  return false;
}

TEST_F(AppWire, BadRequestsAreAnsweredWithTheirStatusAndClosed) {
  const std::string bigHeader = "X-Big: " + std::string((1 << 20) + 1024, 'a') + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    unsigned status;
  };
  const Case cases[] = {
      {"no request line", "GARBAGE\r\n\r\n", 400},
      {"method alone", "GET\r\n\r\n", 400},
      {"blank in the target", "GET /a b HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"control byte in the target", "GET /a\x01 HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"bad escape in the target", "GET /%zz HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"bad method", "G(T / HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"header line without colon", "GET / HTTP/1.1\r\nHost: t\r\nBroken\r\n\r\n", 400},
      {"Content-Length not a number",
       "POST /login HTTP/1.1\r\nHost: t\r\nContent-Length: x\r\n\r\n", 400},
      {"oversized header", "GET / HTTP/1.1\r\nHost: t\r\n" + bigHeader + "\r\n", 431},
      // 65 MiB announced, nothing sent: refused at once, not after reading.
      {"body over the limit", "POST /login HTTP/1.1\r\nHost: t\r\nContent-Length: 68157440\r\n\r\n",
       413},
      {"body over the limit to a gated page",
       "POST /teachers/import HTTP/1.1\r\nHost: t\r\nContent-Length: 68157440\r\n\r\n", 413},
  };
  static_assert(config::kMaxBodyBytes < 68157440);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(ServerProcess::Port());
    auto answer = client.RoundTrip(c.request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_FALSE(answer->keepAlive);
    EXPECT_TRUE(closedBy(client, 5s));
  }
  // None of them reached the application, each is in the access log with the
  // status the server gave, and it still serves.
  auto lines = server_.AccessLines();
  ASSERT_EQ(lines.size(), std::size(cases)) << server_.AccessLog();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string status = " " + std::to_string(cases[i].status) + " ";
    EXPECT_NE(lines[i].find(status), std::string::npos) << cases[i].name << ": " << lines[i];
  }
  auto after = Exchange(Request("GET", "/login"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200u);
}

// A raw connection that sends a request a byte at a time and never finishes it.
class Trickle {
 public:
  Trickle() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ServerProcess::Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Trickle() { ::close(fd_); }
  bool Connected() const { return connected_; }

  // Sends the next byte, then waits up to `wait` for the server; true once the
  // server has closed the connection.
  bool Step(std::chrono::milliseconds wait) {
    static const std::string kText = "GET /login HTTP/1.1\r\nHost: t\r\nX-Slow: ";
    char next = sent_ < kText.size() ? kText[sent_] : 'a';
    if (::send(fd_, &next, 1, MSG_NOSIGNAL) == 1) ++sent_;
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }
  const std::string& Received() const { return received_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::size_t sent_ = 0;
  std::string received_;
};

TEST_F(AppWire, SlowClientIsCutOffWhileManyOthersAreServed) {
  Trickle slow;
  ASSERT_TRUE(slow.Connected());
  auto started = std::chrono::steady_clock::now();
  ASSERT_FALSE(slow.Step(10ms));

  // Many connections open at once, each with a request in flight.
  struct Kind {
    std::string request;
    unsigned status;
  };
  const Kind kinds[] = {
      {Request("GET", "/css/zeltra.css"), 200},
      {Request("GET", "/teachers"), 307},
      {Request("GET", "/login"), 200},
      {Request("GET", "/teachers", CookieHeader(LoginCookie())), 200},
      {Request("POST", "/login", "Content-Type: application/x-www-form-urlencoded\r\n",
               "username=admin&password=" + std::string(kAdminPassword)),
       303},
  };
  // From several hosts, since one host alone has a smaller cap.
  constexpr int kClients = 200;
  const char* hosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  static_assert(kClients / std::size(hosts) < config::kMaxConnectionsPerAddress);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(
        std::make_unique<Client>(ServerProcess::Port(), 20s, hosts[i % std::size(hosts)]));
  for (int i = 0; i < kClients; ++i)
    ASSERT_TRUE(clients[i]->Send(kinds[i % std::size(kinds)].request));
  for (int i = 0; i < kClients; ++i) {
    auto answer = clients[i]->Read();
    ASSERT_TRUE(answer) << "client " << i;
    EXPECT_EQ(answer->status, kinds[i % std::size(kinds)].status) << "client " << i;
  }
  EXPECT_EQ(server_.AccessLines().size(), static_cast<std::size_t>(kClients));

  // The slow client gets its header time-out, counted from the start of the
  // request however it trickles, and not much more.
  auto limit = std::chrono::seconds(config::kHeaderTimeoutSeconds) + 5s;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - started < limit) closed = slow.Step(1s);
  ASSERT_TRUE(closed) << "still open after " << limit.count() << " s";
  if (!slow.Received().empty()) {
    EXPECT_EQ(slow.Received().rfind("HTTP/1.1 408 ", 0), 0u) << slow.Received();
  }
  // Its refusal is logged like any answer.
  auto lines = server_.AccessLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kClients) + 1);
  EXPECT_TRUE(lines.back().ends_with(" 408 19")) << lines.back();
}

}  // namespace
}  // namespace zeltra::testing
