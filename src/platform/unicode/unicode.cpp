// Provisional: ASCII only, until the generated tables arrive.
#include "platform/unicode/unicode.hpp"

namespace zeltra::unicode {

char32_t SimpleLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
char32_t SimpleFold(char32_t c) { return SimpleLower(c); }

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(SimpleLower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

}  // namespace zeltra::unicode
