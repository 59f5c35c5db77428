#include "platform/unicode/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/unicode/utf8.hpp"
#include "platform/unicode/windows1252.hpp"

namespace zeltra::unicode {
namespace {

TEST(UnicodeTest, Windows1252) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"Nicol\xF2 Ca\xF1\xE9 \xDF", "Nicol\u00F2 Ca\u00F1\u00E9 \u00DF"},
      {"\x80 \x8A \x9C \x9F \xA0 \xFF", "\u20AC \u0160 \u0153 \u0178 \u00A0 \u00FF"},
      {"\x93quoted\x94 \x96", "\u201Cquoted\u201D \u2013"},
      // The five bytes the code page leaves unassigned.
      {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromWindows1252(c.in), c.want) << c.in;
    EXPECT_TRUE(IsUTF8(c.want)) << c.in;
  }
  for (const char* bad : {"\xF2", "a\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
    EXPECT_FALSE(IsUTF8(bad)) << bad;
  }
  EXPECT_TRUE(IsUTF8("\xF0\x9F\x98\x80 \xE2\x82\xAC"));
}

// The first character of a text and its width; ill-formed or truncated sequences
// have width 0, and the code point of a character is written back as its bytes.
TEST(UnicodeTest, DecodeUTF8) {
  struct Case {
    std::string_view text;
    char32_t codePoint;
    std::size_t size;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"Ab", U'A', 1},
      {std::string_view("\0x", 2), 0, 1},
      {"\xC3\xA9t\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", 0, 0},              // a lone continuation byte
      {"\xFF", 0, 0},              // never UTF-8
      {"\xC3", 0, 0},              // truncated
      {"\xE2\x82z", 0, 0},         // broken in the middle
      {"\xC0\xAE", 0, 0},          // overlong '.'
      {"\xE0\x80\xAF", 0, 0},      // overlong '/'
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong U+FFFF
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    const Decoded got = DecodeUTF8(c.text);
    EXPECT_EQ(got.size, c.size) << c.text;
    if (got.size == 0 || c.size == 0) continue;
    EXPECT_EQ(got.codePoint, c.codePoint) << c.text;
    std::string bytes;
    AppendUTF8(bytes, got.codePoint);
    EXPECT_EQ(bytes, c.text.substr(0, c.size)) << c.text;
  }
}

TEST(UnicodeTest, ToLower) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"Hello, WORLD 42!", "hello, world 42!"},
      {"ÀÉÎÕÜÇÑ", "àéîõüçñ"},
      {"ĀĂĄ ĲŸŹ", "āăą ĳÿź"},  // alternating blocks and lone mappings
      {"ΣΟΦΙΑ", "σοφια"},      // simple mapping: no final sigma
      {"ДОМ Ёж", "дом ёж"},
      {"ǅ", "ǆ"},    // title case letter
      {"𐐀𐐁", "𐐨𐐩"},  // four-byte characters
      {"日本語 ½ ß ẞ", "日本語 ½ ß ß"},
      {"İ", "i"},  // simple lower of U+0130 is a plain i
      {"µ", "µ"},
      {"A\xC0Z\xFF", "a\xC0z\xFF"},        // ill-formed bytes kept as they are
      {"\xC3", "\xC3"},                    // truncated sequence
      {"\xED\xA0\x80Z", "\xED\xA0\x80z"},  // encoded surrogate
      {"\xE0\x80\x81", "\xE0\x80\x81"},    // overlong form
      {"\xC3\x80\xC3", "\xC3\xA0\xC3"},    // valid then truncated
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

TEST(UnicodeTest, SingleCodePoints) {
  struct Case {
    char32_t in, lower, fold;
  };
  const Case cases[] = {
      {U'A', U'a', U'a'},    {U'7', U'7', U'7'},   {0x100, 0x101, 0x101},
      {0x101, 0x101, 0x101}, {0x130, U'i', 0x130}, {0x3A3, 0x3C3, 0x3C3},
      {0x3C2, 0x3C2, 0x3C3}, {0xB5, 0xB5, 0x3BC},  {0x212A, U'k', U'k'},
      {0xDF, 0xDF, 0xDF},    {0x1E9E, 0xDF, 0xDF}, {0x10FFFF, 0x10FFFF, 0x10FFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimpleLower(c.in), c.lower) << std::hex << static_cast<unsigned>(c.in);
    EXPECT_EQ(SimpleFold(c.in), c.fold) << std::hex << static_cast<unsigned>(c.in);
  }
}

TEST(UnicodeTest, EqualFold) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},
      {"Go", "GO", true},
      {"Élodie", "éLODIE", true},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},  // final sigma folds like sigma
      {"ς", "Σ", true},
      {"Дом", "дОМ", true},
      {"K", "k", true},              // Kelvin sign
      {"straße", "STRASSE", false},  // simple folding does not expand ß
      {"abc", "abcd", false},
      {"abc", "abd", false},
      {"\xFF", "\xFF", true},
      {"\xC0", "À", false},  // an ill-formed byte is not the code point of the same value
      {"a\xC3", "A\xC3", true},
      {"a\xC3", "A\xC3\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Blank as the browser's \s sees it, so that the form's pattern and the server agree.
TEST(UnicodeTest, IsBlank) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"", true},
      {" ", true},
      {" \t\n\v\f\r", true},
      {"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF", true},
      {" a ", false},
      {"\u00A0x", false},
      {"\u200B", false},  // zero width space: a format character, not white space
      {"\u0085", false},  // next line: \s leaves it out
      {"_", false},
      {" \xA0", false},  // a lone continuation byte
      {"\xC2", false},   // a truncated sequence
  };
  for (const auto& c : cases) EXPECT_EQ(IsBlank(c.text), c.want) << c.text;
}

TEST(UnicodeTest, TrimSpace) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"1A", "1A"},
      {" \t1A\r\n", "1A"},
      {"Maria Rosa", "Maria Rosa"},                // inside stays
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // no-break spaces are not ASCII space
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace zeltra::unicode
