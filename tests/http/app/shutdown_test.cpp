// The real server stopped by a signal: what is in flight is answered, nothing new is
// accepted, and the process ends with status 0.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "http/app/app_client.hpp"

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;

// True once a connection to the server's port is refused, waiting at most `timeout`.
bool refusedWithin(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ServerProcess::Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    ::close(fd);
    if (rc != 0 && error == ECONNREFUSED) return true;
    // Another process: its port can only be tried again.
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(AppShutdown, SignalLetsTheRequestInFlightFinishAndExitsZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    ServerProcess server;
    const std::string body = "username=nobody&password=wrong";
    Client inFlight(ServerProcess::Port());
    // The interim answer shows that the server has begun the request.
    ASSERT_TRUE(
        inFlight.Send("POST /login HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n"));
    auto go = inFlight.Read();
    ASSERT_TRUE(go) << signal;
    ASSERT_EQ(go->status, 100u) << signal;
    Client idle(ServerProcess::Port());
    ASSERT_TRUE(idle.RoundTrip(Request("GET", "/css/zeltra.css"))) << signal;

    server.Signal(signal);
    EXPECT_TRUE(refusedWithin(10s)) << signal;
    EXPECT_TRUE(idle.ClosedByPeer()) << signal;
    ASSERT_TRUE(inFlight.Send(body));
    auto answer = inFlight.Read();
    ASSERT_TRUE(answer) << signal;
    EXPECT_EQ(answer->status, 500u) << signal;
    EXPECT_EQ(answer->body, "Authentication failed!\n") << signal;
    EXPECT_FALSE(answer->keepAlive) << signal;

    auto status = server.Wait(30s);
    ASSERT_TRUE(status) << "still running; log:\n" << server.ProcessLog();
    EXPECT_EQ(*status, 0) << server.ProcessLog();
  }
}

}  // namespace
}  // namespace zeltra::testing
