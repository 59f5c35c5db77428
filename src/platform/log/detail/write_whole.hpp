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

// Whether `fd` is a regular file, which it then makes sure is open for appending
// (what a log only ever does), so that AppendWhole may write it.
bool PrepareAppend(int fd);

// WriteWhole for a descriptor that PrepareAppend accepted: with pwrite, which on
// Linux appends on such a descriptor whatever the offset given, and which, unlike
// write, leaves the descriptor's offset alone, so that threads logging at once do
// not queue on the lock that guards it.
bool AppendWhole(int fd, std::string_view bytes);

}  // namespace zeltra::log
