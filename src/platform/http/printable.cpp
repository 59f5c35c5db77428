/*
 * Decides whether a code point is printable, by direct comparison for ASCII and by binary search
 * in a table of ranges for the rest.
 */
#include "detail/printable.hpp"

#include <algorithm>
#include <iterator>

namespace zeltra::http {
namespace {

struct Range {
  char32_t low;
  char32_t high;
};

// Must be sorted by low and free of overlaps, or the search would look at the wrong range.
constexpr Range kPrintable[] = {
#include "detail/printable_table.inc"
};

}  // namespace

bool IsPrint(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7f;
  // Finds the first range starting above c; only the one before it can hold c.
  auto after =
      std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                       [](char32_t value, const Range& range) { return value < range.low; });
  if (after == std::begin(kPrintable)) return false;
  return c <= std::prev(after)->high;
}

}  // namespace zeltra::http
