/*
 * Serializes a session's entries to a compact byte string and parses it back strictly.
 * EncodeEntries writes through the put helpers; DecodeEntries pulls the same items in the same
 * order from a Reader, whose view shrinks with each read. A failed read gives nothing and ends the
 * whole decode, so no partial map is returned.
 */
#include "platform/session/entries.hpp"

#include <cstdint>

namespace zeltra::session {

namespace {

constexpr char kVersion = 0x01;
constexpr char kBytesTag = 0x01;
constexpr int kMaxVarintBytes = 5;

void putVarint(std::string& out, std::uint64_t n) {
  // Seven bits go out at a time, lowest first, with the high bit meaning more follow: 300 becomes
  // 0xAC 0x02.
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

void putString(std::string& out, std::string_view s) {
  out.push_back(kBytesTag);
  putVarint(out, s.size());
  out.append(s);
}

// Reads from the front of `in`, consuming what it read.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  bool Empty() const { return in_.empty(); }

  std::optional<char> Byte() {
    if (in_.empty()) return std::nullopt;
    char c = in_.front();
    in_.remove_prefix(1);
    return c;
  }

  std::optional<std::uint64_t> Varint() {
    std::uint64_t n = 0;
    // Five bytes carry at most 35 bits, so the shift stays within 64; a fifth byte that still
    // announces another is refused.
    for (int i = 0; i < kMaxVarintBytes; ++i) {
      auto b = Byte();
      if (!b) return std::nullopt;
      auto u = static_cast<unsigned char>(*b);
      n |= static_cast<std::uint64_t>(u & 0x7f) << (7 * i);
      if ((u & 0x80) == 0) return n;
    }
    return std::nullopt;
  }

  std::optional<std::string> String() {
    auto tag = Byte();
    if (!tag || *tag != kBytesTag) return std::nullopt;
    auto length = Varint();
    if (!length || *length > in_.size()) return std::nullopt;
    // Copied out, so the decoded entries do not depend on the input buffer's lifetime.
    std::string s(in_.substr(0, *length));
    in_.remove_prefix(*length);
    return s;
  }

  std::size_t Remaining() const { return in_.size(); }

 private:
  std::string_view in_;
};

}  // namespace

std::string EncodeEntries(const Entries& entries) {
  std::string out;
  out.push_back(kVersion);
  putVarint(out, entries.size());
  // The map iterates in key order, so equal entries give equal bytes.
  for (const auto& [key, value] : entries) {
    putString(out, key);
    putString(out, value);
  }
  return out;
}

std::optional<Entries> DecodeEntries(std::string_view bytes) {
  Reader in(bytes);
  auto version = in.Byte();
  if (!version || *version != kVersion) return std::nullopt;
  auto count = in.Varint();
  // An entry takes at least four bytes; a larger count cannot be honest.
  if (!count || *count > in.Remaining() / 4) return std::nullopt;
  Entries entries;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto key = in.String();
    if (!key) return std::nullopt;
    auto value = in.String();
    if (!value) return std::nullopt;
    // emplace reports false for a key already present, which refuses the input instead of silently
    // keeping the first value.
    if (!entries.emplace(std::move(*key), std::move(*value)).second) return std::nullopt;
  }
  if (!in.Empty()) return std::nullopt;
  return entries;
}

}  // namespace zeltra::session
