#include "platform/unicode/unicode.hpp"

#include <algorithm>
#include <iterator>

#include "platform/unicode/case_tables.hpp"
#include "platform/unicode/utf8.hpp"

namespace zeltra::unicode {
namespace {

char32_t lookup(std::span<const detail::CaseRange> ranges, char32_t c) {
  // The last range starting at or before c is the only one that can hold it.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const detail::CaseRange& r) { return v < r.first; });
  if (it == ranges.begin()) return c;
  --it;
  if (c > it->last || (c - it->first) % it->stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + it->delta);
}

// One step through a UTF-8 text: a code point, or an ill-formed byte kept apart
// from every code point by an offset beyond U+10FFFF.
constexpr char32_t kInvalidByteBase = 0x110000;

char32_t nextFolded(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b >= 'A' && b <= 'Z' ? b + 32 : b;
  }
  const Decoded d = DecodeUTF8(text.substr(i));
  if (d.size == 0) {
    ++i;
    return kInvalidByteBase + b;
  }
  i += d.size;
  return SimpleFold(d.codePoint);
}

// The white space of a pattern's \s besides U+2000 to U+200A.
constexpr char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                                    0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};

bool isWhiteSpace(char32_t c) {
  // Names are mostly ASCII: their letters are told apart without the table.
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return (c >= 0x2000 && c <= 0x200A) ||
         std::find(std::begin(kWhiteSpace), std::end(kWhiteSpace), c) != std::end(kWhiteSpace);
}

}  // namespace

char32_t SimpleLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return lookup(detail::kLowerRanges, c);
}

char32_t SimpleFold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return lookup(detail::kFoldRanges, c);
}

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    const Decoded d = DecodeUTF8(text.substr(i));
    if (d.size == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    AppendUTF8(out, SimpleLower(d.codePoint));
    i += d.size;
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (nextFolded(a, i) != nextFolded(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

bool IsBlank(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = DecodeUTF8(text);
    if (d.size == 0 || !isWhiteSpace(d.codePoint)) return false;
    text.remove_prefix(d.size);
  }
  return true;
}

}  // namespace zeltra::unicode
