// Attack clients for the whole server, each on a thread of its own:
//   attack_client post PORT CLIENTS BYTES TARGET
//     CLIENTS connections at once, each POSTing a body of BYTES to TARGET as fast
//     as the server takes it; prints how many answers of each status came back.
//   attack_client slowread PORT CLIENTS TARGET SECONDS
//     CLIENTS connections that each GET TARGET and then read nothing for SECONDS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the body while reading the answer; returns the status, 0 for none.
int post(int port, std::uint64_t bytes, const std::string& target) {
  int fd = connectTo(port);
  if (fd < 0) return 0;
  std::string head = "POST " + target +
                     " HTTP/1.1\r\nHost: bench\r\nContent-Type: "
                     "application/x-www-form-urlencoded\r\nContent-Length: " +
                     std::to_string(bytes) + "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string piece(1 << 20, 'a');
  std::uint64_t sent = 0;
  bool sending = true;
  std::string answer;
  char buffer[4096];
  while (answer.find("\r\n") == std::string::npos) {
    pollfd entry{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&entry, 1, 60000) != 1) break;
    if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    if (sending && (entry.revents & POLLOUT)) {
      ssize_t n = ::send(fd, piece.data(), std::min<std::uint64_t>(piece.size(), bytes - sent),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::uint64_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || sent == bytes) sending = false;
    }
  }
  ::close(fd);
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

void slowRead(int port, const std::string& target, int seconds) {
  int fd = connectTo(port);
  if (fd < 0) return;
  // A small receive window, as a client on a slow line has.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: bench\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(
        stderr, "usage: %s post PORT CLIENTS BYTES TARGET | slowread PORT CLIENTS TARGET SECONDS\n",
        argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  int port = std::atoi(argv[2]);
  int clients = std::atoi(argv[3]);
  std::mutex mutex;
  std::map<int, int> statuses;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      if (mode == "post") {
        int status = post(port, std::strtoull(argv[4], nullptr, 10), argv[5]);
        std::lock_guard lock(mutex);
        ++statuses[status];
      } else {
        slowRead(port, argv[4], std::atoi(argv[5]));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (auto [status, count] : statuses) std::printf("  %d answers %d\n", count, status);
  return 0;
}
