/*
 * Repeats write or pwrite until a buffer is wholly written or the descriptor fails. WriteWhole and
 * AppendWhole share the loop and differ only in the call they pass in; AppendWhole needs
 * PrepareAppend to have succeeded first, since its offset is always 0.
 */
#include "detail/write_whole.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zeltra::log {
namespace {

template <class Write>
bool writeWhole(int fd, std::string_view bytes, Write write) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    // Nothing taken without an error would only repeat.
    if (written == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waits without a time limit for room; an interrupted poll simply leads back to another
      // write attempt.
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool WriteWhole(int fd, std::string_view bytes) {
  return writeWhole(fd, bytes,
                    [](int to, std::string_view b) { return ::write(to, b.data(), b.size()); });
}

bool PrepareAppend(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  // F_SETFL replaces the status flags, so the ones already set are passed along with O_APPEND.
  return (flags & O_APPEND) != 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) == 0;
}

bool AppendWhole(int fd, std::string_view bytes) {
  return writeWhole(fd, bytes,
                    [](int to, std::string_view b) { return ::pwrite(to, b.data(), b.size(), 0); });
}

}  // namespace zeltra::log
