/*
 * Converts identifiers to snake case and forms English plurals by spelling. The letter tests cover
 * ASCII only and ignore the locale, so other bytes pass through SnakeCase unchanged.
 */
#include "platform/reflect/names.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace zeltra::reflect {
namespace {

bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
char toLower(char c) {
  return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string SnakeCase(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (isUpper(c) && i > 0) {
      char prev = name[i - 1];
      // In "HTMLPage" the P follows a capital and precedes a lower-case letter, so it starts a
      // word; in "CoordinatorID" the final D has no letter after it, so "ID" stays together.
      bool nextLower = i + 1 < name.size() && isLower(name[i + 1]);
      if (isLower(prev) || isDigit(prev) || (isUpper(prev) && nextLower)) out.push_back('_');
    }
    out.push_back(toLower(c));
  }
  return out;
}

std::string Plural(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kIrregular{{
      {"person", "people"},
      {"child", "children"},
      {"man", "men"},
      {"woman", "women"},
      {"staff", "staff"},
      {"information", "information"},
  }};
  // Only the last word is matched against the irregular ones, and as a whole: "the_person" gives
  // "the_people", while "human" does not match "man" and becomes "humans".
  auto lastWordStart = name.rfind('_');
  std::string_view lastWord =
      lastWordStart == std::string_view::npos ? name : name.substr(lastWordStart + 1);
  std::string_view stem = name.substr(0, name.size() - lastWord.size());
  for (const auto& [singular, plural] : kIrregular) {
    if (lastWord == singular) return std::string(stem) + std::string(plural);
  }
  std::string word(name);
  if (endsWith(lastWord, "s") || endsWith(lastWord, "x") || endsWith(lastWord, "z") ||
      endsWith(lastWord, "ch") || endsWith(lastWord, "sh")) {
    return word + "es";
  }
  // "activity" has a consonant before its y and becomes "activities"; "day" has a vowel there and
  // falls through to "days". The size test protects the read of the letter before the y.
  if (lastWord.size() >= 2 && lastWord.back() == 'y') {
    char beforeY = lastWord[lastWord.size() - 2];
    bool vowel =
        beforeY == 'a' || beforeY == 'e' || beforeY == 'i' || beforeY == 'o' || beforeY == 'u';
    if (!vowel) return word.substr(0, word.size() - 1) + "ies";
  }
  return word + "s";
}

}  // namespace zeltra::reflect
