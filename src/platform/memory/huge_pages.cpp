#include "platform/memory/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace zeltra::memory {

void AdviseHugePages(const void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  // Under load the kernel may have to compact memory to find a huge page: for a
  // buffer of one or two of them that cost more than the faults it saved (256
  // clients on pages of 2 to 5 MB got 3-10 % fewer pages per second).
  constexpr std::uintptr_t kFewest = 4;
  // A failure leaves the buffer as it was, on small pages.
  if (end >= begin + kFewest * kHugePage) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

}  // namespace zeltra::memory
