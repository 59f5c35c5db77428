// A connected blocking socket whose reads and writes end at a deadline, for Beast's
// synchronous parser (the SyncReadStream it reads through) and the server's answers.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <string_view>

namespace zeltra::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;

// A connected blocking socket whose every read and write ends at a deadline;
// Beast's synchronous parser reads through it. Blocking calls with SO_RCVTIMEO and
// SO_SNDTIMEO cost one system call per read, where readiness polling costs three;
// the socket option is only changed when it is far from the time left.
class Stream {
 public:
  static constexpr int kMaxVectors = 16;
  using Clock = std::chrono::steady_clock;

  explicit Stream(int fd) : fd_(fd) {}

  void SetDeadline(Clock::time_point deadline) {
    deadline_ = deadline;
    firstByteLimit_ = Clock::duration::zero();
  }
  // Like SetDeadline, and once a byte has arrived reads end no later than `limit`
  // after it: a client may wait long before it begins, but not dawdle once begun.
  void SetDeadline(Clock::time_point deadline, Clock::duration limit) {
    deadline_ = deadline;
    firstByteLimit_ = limit;
  }
  // When the first byte after SetDeadline(deadline, limit) came.
  Clock::time_point FirstByteAt() const { return firstByteAt_; }

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    iovec vectors[kMaxVectors];
    int count = toVectors(buffers, vectors);
    for (;;) {
      if (!fitTimeout(SO_RCVTIMEO, receiveTimeout_, ec)) return 0;
      ssize_t n = ::readv(fd_, vectors, count);
      if (n > 0) {
        ec = {};
        if (firstByteLimit_ != Clock::duration::zero()) {
          firstByteAt_ = Clock::now();
          if (firstByteAt_ + firstByteLimit_ < deadline_)
            deadline_ = firstByteAt_ + firstByteLimit_;
          firstByteLimit_ = Clock::duration::zero();
        }
        return static_cast<std::size_t>(n);
      }
      if (n == 0) {
        ec = asio::error::eof;
        return 0;
      }
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      ec.assign(errno, beast::system_category());
      return 0;
    }
  }

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  // Writes every byte of the parts, or fails.
  void WriteAll(std::initializer_list<std::string_view> parts, beast::error_code& ec);

  // Copies `length` bytes of the file `fileFd` from `offset` to the socket, in pieces
  // by the kernel (sendfile); a file that ends early fails with eof.
  void SendFile(int fileFd, std::uint64_t offset, std::uint64_t length, beast::error_code& ec);

 private:
  using Millis = std::chrono::milliseconds;

  template <typename Buffers>
  static int toVectors(const Buffers& buffers, iovec* vectors) {
    int count = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      if (count == kMaxVectors) break;
      asio::mutable_buffer buffer = *it;
      vectors[count++] = iovec{buffer.data(), buffer.size()};
    }
    return count;
  }

  // Makes the socket's time-out end near the deadline: never much later, and not
  // so early that a call wakes up for nothing more than once.
  bool fitTimeout(int option, Millis& current, beast::error_code& ec);

  int fd_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::duration firstByteLimit_ = Clock::duration::zero();
  Clock::time_point firstByteAt_{};
  Millis receiveTimeout_{0};
  Millis sendTimeout_{0};
};

}  // namespace zeltra::http::detail
