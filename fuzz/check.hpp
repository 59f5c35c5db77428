// What the fuzz targets share: an invariant that fails stops the run with a message,
// so that libFuzzer (or the replay) keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/unicode/utf8.hpp"

namespace zeltra::fuzz {

// Stops the process when `holds` is false: an invariant is broken.
inline void Check(bool holds, std::string_view what, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %.*s\n", int(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", int(detail.size()), detail.data());
  std::abort();
}

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits off the text before the first `separator` (all of it when there is none).
inline std::string_view Take(std::string_view& rest, char separator = '\n') {
  auto at = rest.find(separator);
  std::string_view head = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  return head;
}

inline bool IsUTF8(std::string_view text) {
  while (!text.empty()) {
    auto decoded = unicode::DecodeUTF8(text);
    if (decoded.size == 0) return false;
    text.remove_prefix(decoded.size);
  }
  return true;
}

}  // namespace zeltra::fuzz
