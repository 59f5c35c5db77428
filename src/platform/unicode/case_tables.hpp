// The generated case tables (case_tables.cpp); private to the unicode module.
#pragma once

#include <cstdint>
#include <span>

namespace zeltra::unicode::detail {

// Code points first, first + stride, ... up to last map to themselves plus delta.
struct CaseRange {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

// Sorted by first; no mapped code point lies inside another range's span.
extern const std::span<const CaseRange> kLowerRanges;
extern const std::span<const CaseRange> kFoldRanges;

}  // namespace zeltra::unicode::detail
