// Writes a buffer to a file descriptor through to its end.
#pragma once

#include <string_view>

namespace zeltra::log {

// Writes all of `bytes` to `fd`: once when the kernel takes them whole, as it does on
// a regular file or, up to PIPE_BUF bytes, on a pipe; after a short write or an
// interruption by a signal, the rest; on a descriptor left non-blocking, once it is
// writable again. False when the descriptor refuses them (closed pipe, full disk):
// what was not written is dropped.
bool WriteWhole(int fd, std::string_view bytes);

}  // namespace zeltra::log
