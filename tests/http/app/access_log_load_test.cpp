// The real server's access log while many connections log at once: every request
// has its line, whole, and each connection's lines come in the order of its requests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "http/app/server_process.hpp"

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kConnections = 512;
constexpr int kRequestsEach = 8;
// Spread over hosts, each under the cap of connections per address.
constexpr int kHosts = 16;
static_assert(kConnections / kHosts <= static_cast<int>(config::kMaxConnectionsPerAddress));

std::string host(int connection) {
  return "127.0.0." + std::to_string(2 + connection % kHosts);
}

// Lines of many lengths, some longer than a pipe takes in one piece, so that a line
// written in pieces or a lost line feed would show.
std::size_t padding(int connection, int request) {
  return static_cast<std::size_t>(connection * 37 + request * 641) % 5000;
}

std::string target(int connection, int request) {
  return "/favicon.svg?c=" + std::to_string(connection) + "&r=" + std::to_string(request) +
         "&pad=" + std::string(padding(connection, request), 'x');
}

// One connection: its requests go out at once, one after another on the wire (the
// last asks to close), and its answers are read until the server closes.
struct Connection {
  int fd = -1;
  std::string out;
  std::size_t sent = 0;
  std::string in;
  bool closed = false;
};

int connectFrom(const std::string& from) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ServerProcess::Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Sends and reads on every connection until each is closed by the server or the
// deadline passes; false then.
bool runAll(std::vector<Connection>& connections, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pollfd> entries(connections.size());
  char buffer[65536];
  for (;;) {
    std::size_t open = 0;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      auto& c = connections[i];
      short events = c.closed ? 0 : POLLIN;
      if (!c.closed && c.sent < c.out.size()) events |= POLLOUT;
      entries[i] = {c.closed ? -1 : c.fd, events, 0};
      if (!c.closed) ++open;
    }
    if (open == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (::poll(entries.data(), entries.size(), 100) < 0) return false;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      auto& c = connections[i];
      if (entries[i].revents & POLLOUT) {
        ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<std::size_t>(n);
      }
      if (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) c.in.append(buffer, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) c.closed = true;
      }
    }
  }
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++found;
  return found;
}

// What one access line of these requests says; nothing when it is not such a line.
struct Logged {
  std::string host;
  int connection = -1;
  int request = -1;
  std::size_t padding = 0;
};

bool readNumber(std::string_view& text, int& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool readLiteral(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

std::optional<Logged> parse(std::string_view line) {
  static const std::regex head(
      R"(^(127\.0\.0\.\d+) - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d -0700\] )");
  std::cmatch match;
  std::string_view start = line.substr(0, 64);
  if (!std::regex_search(start.begin(), start.end(), match, head)) return std::nullopt;
  Logged logged;
  logged.host = match[1].str();
  std::string_view rest = line.substr(static_cast<std::size_t>(match.length(0)));
  if (!readLiteral(rest, "\"GET /favicon.svg?c=") || !readNumber(rest, logged.connection) ||
      !readLiteral(rest, "&r=") || !readNumber(rest, logged.request) ||
      !readLiteral(rest, "&pad=")) {
    return std::nullopt;
  }
  logged.padding = rest.find_first_not_of('x');
  if (logged.padding == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(logged.padding);
  int bytes = 0;
  if (!readLiteral(rest, " HTTP/1.1\" 200 ") || !readNumber(rest, bytes) || !rest.empty())
    return std::nullopt;
  return logged;
}

TEST(AppAccessLogLoad, ManyConnectionsLoggingAtOnceLoseNoLineAndCutNone) {
  ServerProcess server;
  std::vector<Connection> connections(kConnections);
  for (int c = 0; c < kConnections; ++c) {
    connections[c].fd = connectFrom(host(c));
    ASSERT_GE(connections[c].fd, 0) << "connection " << c;
    for (int r = 0; r < kRequestsEach; ++r) {
      connections[c].out += "GET " + target(c, r) + " HTTP/1.1\r\nHost: test\r\n";
      if (r == kRequestsEach - 1) connections[c].out += "Connection: close\r\n";
      connections[c].out += "\r\n";
    }
  }
  bool done = runAll(connections, 60s);
  for (auto& c : connections) ::close(c.fd);
  ASSERT_TRUE(done) << "the server did not answer every connection in time";
  for (int c = 0; c < kConnections; ++c) {
    ASSERT_EQ(count(connections[c].in, "HTTP/1.1 200 OK\r\n"), std::size_t{kRequestsEach})
        << "connection " << c;
  }

  // Each line is written before its answer is sent, so all are there now.
  auto lines = server.AccessLines();
  EXPECT_EQ(lines.size(), std::size_t{kConnections * kRequestsEach});
  std::vector<int> next(kConnections, 0);
  int wrong = 0;
  for (const auto& line : lines) {
    auto logged = parse(line);
    bool fits = logged && logged->connection >= 0 && logged->connection < kConnections &&
                logged->host == host(logged->connection) &&
                logged->request == next[logged->connection] &&
                logged->padding == padding(logged->connection, logged->request);
    if (!fits) {
      // A few are enough to tell what went wrong.
      if (++wrong <= 5)
        ADD_FAILURE() << "unexpected line (" << line.size() << " bytes): " << line.substr(0, 200);
      continue;
    }
    ++next[logged->connection];
  }
  EXPECT_EQ(wrong, 0);
  for (int c = 0; c < kConnections; ++c)
    EXPECT_EQ(next[c], kRequestsEach) << "lines of connection " << c;
}

}  // namespace
}  // namespace zeltra::testing
