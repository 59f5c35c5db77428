/*
 * Converts between raw bytes and URL-safe base64, leaving the block work to OpenSSL, which speaks
 * the standard alphabet. Encoding swaps the two differing characters after the OpenSSL call.
 * Decoding checks length, padding, digits and leftover bits first, then hands OpenSSL a padded
 * copy in the standard alphabet.
 */
#include "platform/session/base64.hpp"

#include <openssl/evp.h>

#include <cstddef>

namespace zeltra::session {

namespace {

// The value of a URL-safe base64 digit, or -1.
int digitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string Base64URLEncode(std::string_view bytes, Padding padding) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes: 4 bytes give 4 * 2 + 1 = 9, and the resize below keeps 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  if (padding == Padding::kWithout) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

std::optional<std::string> Base64URLDecode(std::string_view text, Padding padding) {
  std::size_t pad = 0;
  if (padding == Padding::kWith) {
    if (text.size() % 4 != 0) return std::nullopt;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  } else if (text.size() % 4 == 1) {
    return std::nullopt;
  } else {
    // The length alone tells the missing padding: 6 characters lack 2, 7 lack 1, and 8 give 4 % 4
    // = 0.
    pad = (4 - text.size() % 4) % 4;
  }
  std::size_t digits = padding == Padding::kWith ? text.size() - pad : text.size();

  std::string standard;
  standard.reserve(digits + pad);
  for (std::size_t i = 0; i < digits; ++i) {
    char c = text[i];
    if (digitValue(c) < 0) return std::nullopt;
    standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  // The bits after the last whole byte must be zero, else the text is one of
  // several spellings of the same bytes.
  if (pad > 0 && digits > 0) {
    // With two pad characters the last digit has four spare bits: "Zg" ends in 32 and passes, "Zh"
    // ends in 33 and is refused.
    int last = digitValue(text[digits - 1]);
    if ((pad == 1 && (last & 0x3) != 0) || (pad == 2 && (last & 0xf) != 0)) return std::nullopt;
  }
  standard.append(pad, '=');

  std::string out(standard.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(standard.data()),
                          static_cast<int>(standard.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace zeltra::session
