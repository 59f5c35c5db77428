// Big buffers backed by huge pages.
#pragma once

#include <cstddef>

namespace zeltra::memory {

// Asks the kernel to back the whole 2 MiB stretches of `size` bytes at `data` with
// huge pages. Memory fresh from the kernel costs a page fault per 4 KiB when it is
// first written, and on a virtual machine a fault costs more than the zeroing: a
// third of the time of writing a 50 MB page went to them. Does nothing for a buffer
// of fewer than four whole stretches, or where the kernel gives no huge pages.
void AdviseHugePages(const void* data, std::size_t size);

}  // namespace zeltra::memory
