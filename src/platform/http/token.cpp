/*
 * Tests bytes against a table of HTTP token characters built at compile time, and trims spaces and
 * tabs from both ends of a text. IsTokenChar and IsToken read the same table and so agree on every
 * byte.
 */
#include "detail/token.hpp"

#include <algorithm>
#include <array>

namespace zeltra::http {
namespace {

// Every header name of every answer is checked, so by table.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

bool IsTokenChar(unsigned char c) {
  return kTokenChars[c];
}

bool IsToken(std::string_view text) {
  // The emptiness test is needed because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return kTokenChars[static_cast<unsigned char>(c)];
  });
}

std::string_view TrimOWS(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace zeltra::http
