// A raw HTTP/1.1 client for the server tests: it sends bytes exactly as given, so
// that malformed and slow requests can be written, and reads answers with Beast's
// parser under a deadline, so that a test never hangs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/http/server.hpp"

namespace zeltra::http::testing {

struct Answer {
  unsigned status = 0;
  std::map<std::string, std::string> header;  // names in lower case
  std::string body;
  bool keepAlive = true;

  std::string Get(const std::string& lowerName) const {
    auto found = header.find(lowerName);
    return found == header.end() ? std::string{} : found->second;
  }
};

class Client {
 public:
  // Connects from `from` when given: loopback answers on the whole of 127/8, so a
  // test can play several client hosts.
  explicit Client(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                  const char* from = nullptr)
      : timeout_(timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &source.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind failed");
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one answer; nothing when the connection ends or the deadline passes first.
  std::optional<Answer> Read(bool toHead = false) {
    namespace bhttp = boost::beast::http;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    if (toHead) parser.skip(true);
    boost::beast::error_code ec;
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    bhttp::read(*this, buffer_, parser, ec);
    if (ec) return std::nullopt;
    auto& message = parser.get();
    Answer answer;
    answer.status = message.result_int();
    for (const auto& field : message) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto& slot = answer.header[name];
      slot = slot.empty() ? std::string(field.value()) : slot + ", " + std::string(field.value());
    }
    answer.body = std::move(message.body());
    answer.keepAlive = message.keep_alive();
    return answer;
  }

  // Sends a request and reads its answer.
  std::optional<Answer> RoundTrip(std::string_view request, bool toHead = false) {
    if (!Send(request)) return std::nullopt;
    return Read(toHead);
  }

  // True when the server closes the connection (or resets it) before the deadline.
  bool ClosedByPeer() {
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    char scratch[4096];
    if (buffer_.size() > 0) return false;
    for (;;) {
      boost::beast::error_code ec;
      std::size_t n = read_some(boost::asio::buffer(scratch), ec);
      if (ec == boost::asio::error::timed_out) return false;
      if (ec) return true;
      if (n > 0) return false;
    }
  }

  // Stream interface for Beast's parser.
  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    boost::asio::mutable_buffer buffer = *boost::asio::buffer_sequence_begin(buffers);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ec = boost::asio::error::timed_out;
        return 0;
      }
      pollfd entry{fd_, POLLIN, 0};
      int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
      if (ready <= 0) continue;
      ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        ec = boost::asio::error::eof;
      } else {
        ec.assign(errno, boost::beast::system_category());
      }
      return 0;
    }
  }
  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::beast::error_code ec;
    auto n = read_some(buffers, ec);
    if (ec) throw boost::beast::system_error(ec);
    return n;
  }

 private:
  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::chrono::steady_clock::time_point deadline_;
  boost::beast::flat_buffer buffer_;
};

// A server on an ephemeral loopback port, stopped when the test ends.
class TestServer {
 public:
  explicit TestServer(Handler handler, ServerOptions options = {}) {
    options.host = "127.0.0.1";
    options.port = 0;
    server_ = std::make_unique<Server>(std::move(handler), std::move(options));
    if (auto started = server_->Start(); !started)
      throw std::runtime_error(started.error().message);
  }
  std::uint16_t Port() const { return server_->Port(); }
  Server& Get() { return *server_; }

 private:
  std::unique_ptr<Server> server_;
};

// A GET (or other method) request with a Host header.
inline std::string Req(std::string_view method, std::string_view target,
                       std::string_view extra = {}) {
  std::string text(method);
  text += ' ';
  text += target;
  text += " HTTP/1.1\r\nHost: test\r\n";
  text += extra;
  text += "\r\n";
  return text;
}

// A directory under the system's temporary directory, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltra-http-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

  void Write(const std::string& relative, std::string_view content) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zeltra::http::testing
