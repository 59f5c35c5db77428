// UTF-8 and Unicode's simple case mappings, independent of any locale.
#pragma once

#include <string>
#include <string_view>

namespace zeltra::unicode {

// Unicode's simple lower-case mapping of one code point (UnicodeData.txt); code
// points without a lower case map to themselves.
char32_t SimpleLower(char32_t c);

// Unicode's simple case folding of one code point (CaseFolding.txt, status C and S).
char32_t SimpleFold(char32_t c);

// Each character of a UTF-8 text replaced by its simple lower case. Bytes that are
// not valid UTF-8 are kept as they are.
std::string ToLower(std::string_view text);

// True when the two UTF-8 texts are equal under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// True when a UTF-8 text is empty or holds white space only: the characters that a
// form's pattern \s matches in the browser (tab, line feed, vertical tab, form feed,
// carriage return, the space separators, U+2028, U+2029 and U+FEFF). Ill-formed
// bytes are not white space.
bool IsBlank(std::string_view text);

// The text without the ASCII white space (space, tab, line feed, vertical tab, form
// feed, carriage return) at its start and end.
inline std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace zeltra::unicode
