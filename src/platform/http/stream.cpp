/*
 * Sends bytes from memory or from a file over a socket, under one overall deadline. Both sending
 * loops call fitTimeout before every system call, so that the kernel's send timeout follows the
 * time left until deadline_. On an error they return with ec set, possibly after part of the data
 * has gone out.
 */
#include "detail/stream.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

namespace zeltra::http::detail {

void Stream::WriteAll(std::initializer_list<std::string_view> parts, beast::error_code& ec) {
  iovec vectors[kMaxVectors];
  int count = 0;
  for (auto part : parts) {
    if (part.empty() || count == kMaxVectors) continue;
    vectors[count++] = iovec{const_cast<char*>(part.data()), part.size()};
  }
  iovec* next = vectors;
  while (count > 0) {
    if (!fitTimeout(SO_SNDTIMEO, sendTimeout_, ec)) return;
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<std::size_t>(count);
    // MSG_NOSIGNAL makes a closed connection come back as EPIPE instead of raising SIGPIPE.
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (n < 0) {
      // An expired send timeout also arrives as EAGAIN; going round again lets fitTimeout decide
      // whether the deadline has passed.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      ec.assign(errno, beast::system_category());
      return;
    }
    auto written = static_cast<std::size_t>(n);
    // With vectors of 10 and 20 bytes and 15 written, the first is dropped and the second resumes
    // 5 bytes in.
    while (count > 0 && written >= next->iov_len) {
      written -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + written;
      next->iov_len -= written;
    }
  }
  ec = {};
}

void Stream::SendFile(int fileFd, std::uint64_t offset, std::uint64_t length,
                      beast::error_code& ec) {
  constexpr std::uint64_t kPiece = 1 << 20;
  auto at = static_cast<off_t>(offset);
  while (length > 0) {
    if (!fitTimeout(SO_SNDTIMEO, sendTimeout_, ec)) return;
    ssize_t n = ::sendfile(fd_, fileFd, &at, static_cast<std::size_t>(std::min(length, kPiece)));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      ec.assign(errno, beast::system_category());
      return;
    }
    // Zero means the file ended before length bytes were sent; without this exit the loop would
    // spin until the deadline.
    if (n == 0) {
      ec = asio::error::eof;
      return;
    }
    length -= static_cast<std::uint64_t>(n);
  }
  ec = {};
}

bool Stream::fitTimeout(int option, Millis& current, beast::error_code& ec) {
  auto left = std::chrono::ceil<Millis>(deadline_ - Clock::now());
  if (left.count() <= 0) {
    ec = asio::error::timed_out;
    return false;
  }
  // Saves a setsockopt while the timeout already set is close enough: with 800 ms left, a current
  // value from 400 to 900 ms stays.
  Millis slack = std::max(left / 8, Millis(5));
  if (current.count() != 0 && current <= left + slack && current >= left / 2) return true;
  timeval value{};
  value.tv_sec = static_cast<time_t>(left.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((left.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, option, &value, sizeof value);
  current = left;
  return true;
}

}  // namespace zeltra::http::detail
