// What a client that has not logged in can make the server spend: memory for
// bodies it sends, and attempts at the password.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "config/settings.hpp"
#include "http/app/app_client.hpp"

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;

// The peak resident memory of a process, in KiB, from /proc.
// A "Vm...:" line of the process's status, in KiB; -1 without it.
long statusKiB(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}
long peakResidentKiB(int pid) {
  return statusKiB(pid, "VmHWM:");
}
long residentKiB(int pid) {
  return statusKiB(pid, "VmRSS:");
}

// Sends a header announcing `length` body bytes, then the body as fast as the
// server takes it, until it is all sent or the server stops reading; then reads
// the answer's status line. Returns the status, 0 when there was none.
unsigned pushBody(const std::string& target, std::uint64_t length) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ServerProcess::Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  std::string head = "POST " + target +
                     " HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " +
                     std::to_string(length) + "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  // Sends and reads side by side: the answer may come before the body is sent.
  std::string piece(1 << 20, 'a');
  std::uint64_t sent = 0;
  bool sending = true;
  std::string answer;
  char buffer[4096];
  while (answer.find("\r\n") == std::string::npos) {
    pollfd entry{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&entry, 1, 10000) != 1) break;
    if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    if (sending && (entry.revents & POLLOUT)) {
      ssize_t n = ::send(fd, piece.data(), std::min<std::uint64_t>(piece.size(), length - sent),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::uint64_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || sent == length) sending = false;
    }
  }
  ::close(fd);
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return static_cast<unsigned>(std::stoul(answer.substr(9, 3)));
}

// Sixteen clients at once, each sending a body just under the server's limit to a
// page that takes no such body: the server reads none of them whole.
TEST(AppLimits, LargeBodiesWithoutLoginCostLittleMemory) {
  ServerProcess server;
  constexpr std::uint64_t kLength = config::kMaxBodyBytes - 1024;
  struct Case {
    const char* target;
    unsigned status;
  };
  const Case cases[] = {
      {"/login", 413}, {"/logout", 413}, {"/teachers/import", 307}, {"/teachers/add", 307}};
  const long before = residentKiB(server.Pid());
  ASSERT_GT(before, 0);
  std::vector<unsigned> statuses(16);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    clients.emplace_back(
        [&, i] { statuses[i] = pushBody(cases[i % std::size(cases)].target, kLength); });
  }
  for (auto& client : clients) client.join();
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_EQ(statuses[i], cases[i % std::size(cases)].status)
        << cases[i % std::size(cases)].target;
  }
  long peak = peakResidentKiB(server.Pid());
  ASSERT_GT(peak, 0);
  // Against what the server held before (its templates and the sanitizers' own take
  // vary with the build); sixteen bodies read whole would be many times more.
  EXPECT_LT(peak - before, 100 * 1024)
      << "peak resident memory " << peak << " KiB, " << before << " KiB before";

  // A login body within its own limit is read.
  auto login =
      Exchange(Request("POST", "/login", "Content-Type: application/x-www-form-urlencoded\r\n",
                       "username=admin&password=" + std::string(kAdminPassword) +
                           "&pad=" + std::string(config::kMaxLoginBodyBytes - 100, 'p')));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303u);
}

// Password guessing: five failures within a minute lock the address out for a
// while; other addresses are not affected, and a success starts the count afresh.
TEST(AppLimits, RepeatedFailedLoginsLockTheAddress) {
  ServerProcess server;
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  auto login = [&](const char* from, const std::string& password) {
    auto answer =
        Exchange(Request("POST", "/login", form, "username=admin&password=" + password), from);
    return answer ? *answer : Answer{};
  };
  const std::string right = kAdminPassword;
  struct Case {
    const char* from;
    std::string password;
    unsigned status;
  };
  const Case cases[] = {
      {"127.0.0.20", "guess-1", 500},
      {"127.0.0.20", "guess-2", 500},
      {"127.0.0.20", "guess-3", 500},
      {"127.0.0.20", "guess-4", 500},
      {"127.0.0.20", "guess-5", 500},
      // Locked now, even with the right password.
      {"127.0.0.20", right, 429},
      {"127.0.0.20", "guess-6", 429},
      // Another host logs in.
      {"127.0.0.21", right, 303},
      // Four failures, a success, four more: never locked.
      {"127.0.0.22", "guess-1", 500},
      {"127.0.0.22", "guess-2", 500},
      {"127.0.0.22", "guess-3", 500},
      {"127.0.0.22", "guess-4", 500},
      {"127.0.0.22", right, 303},
      {"127.0.0.22", "guess-5", 500},
      {"127.0.0.22", "guess-6", 500},
      {"127.0.0.22", "guess-7", 500},
      {"127.0.0.22", "guess-8", 500},
      {"127.0.0.22", right, 303},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.password);
    auto answer = login(c.from, c.password);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 429) {
      EXPECT_EQ(answer.Get("retry-after"), "60");
      EXPECT_EQ(answer.Get("set-cookie"), "");
    }
  }
  auto messages = server.ProcessMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "login: 5 failed logins from 127.0.0.20; further attempts refused for 60 s"),
            1)
      << server.ProcessLog();
  std::string logs = server.ProcessLog() + server.AccessLog();
  EXPECT_EQ(logs.find("guess-"), std::string::npos) << logs;
  EXPECT_EQ(logs.find(kAdminPassword), std::string::npos) << logs;
}

// Behind the trusted proxy (127.0.0.2 in the test build) the client is the address
// the proxy forwarded; from any other peer X-Forwarded-For is ignored. Posts that
// another site's page makes are refused before they count.
TEST(AppLimits, TheThrottleCountsTheClientBehindTheProxyAndOnlyPasswordChecks) {
  ServerProcess server;
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  struct Case {
    const char* from;
    std::string headers;
    std::string password;
    unsigned status;
  };
  const std::string right = kAdminPassword;
  auto forwarded = [](const char* chain) {
    return "X-Forwarded-For: " + std::string(chain) + "\r\n";
  };
  std::vector<Case> cases;
  for (int i = 1; i <= 5; ++i)
    cases.push_back({"127.0.0.2", forwarded("198.51.100.7"), "guess", 500});
  const Case after[] = {
      {"127.0.0.2", forwarded("198.51.100.7"), right, 429},
      // Another client of the proxy, and the proxy's own address, are not locked.
      {"127.0.0.2", forwarded("198.51.100.8"), right, 303},
      {"127.0.0.2", "", right, 303},
      // The right-most address that is no proxy counts: what the client itself put
      // in front of it does not.
      {"127.0.0.2", forwarded("198.51.100.9, 198.51.100.7"), right, 429},
      {"127.0.0.2", forwarded("198.51.100.7, 127.0.0.2"), right, 429},
      {"127.0.0.2", forwarded("198.51.100.7") + forwarded("198.51.100.10"), right, 303},
      // A forged header from a peer that is no proxy changes nothing: it is that
      // peer that is counted, and locked.
      {"127.0.0.30", forwarded("198.51.100.8"), right, 303},
      {"127.0.0.31", forwarded("198.51.100.7"), right, 303},
  };
  cases.insert(cases.end(), std::begin(after), std::end(after));
  for (int i = 1; i <= 5; ++i)
    cases.push_back({"127.0.0.32", forwarded("198.51.100.11"), "guess", 500});
  cases.push_back({"127.0.0.32", forwarded("198.51.100.12"), right, 429});
  cases.push_back({"127.0.0.2", forwarded("198.51.100.11"), right, 303});
  // Six posts from another site's page: refused, and not counted.
  for (int i = 1; i <= 6; ++i)
    cases.push_back({"127.0.0.33", "Sec-Fetch-Site: cross-site\r\n", "guess", 403});
  cases.push_back({"127.0.0.33", "", right, 303});

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.headers + c.password);
    auto answer = Exchange(
        Request("POST", "/login", form + c.headers, "username=admin&password=" + c.password),
        c.from);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 429) {
      EXPECT_EQ(answer->body, "Too many failed logins; try again in 1 minute.\n");
      EXPECT_EQ(answer->Get("x-error-code"), "unavailable");
      EXPECT_EQ(answer->Get("x-error-message"),
                "Too%20many%20failed%20logins%3B%20try%20again%20in%201%20minute.");
    }
  }
  auto messages = server.ProcessMessages();
  for (const char* locked : {"198.51.100.7", "127.0.0.32"}) {
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "login: 5 failed logins from " + std::string(locked) +
                             "; further attempts refused for 60 s"),
              1)
        << locked << "\n"
        << server.ProcessLog();
  }
}

}  // namespace
}  // namespace zeltra::testing
