/*
 * Finds a media type in two independent ways: by looking up a file extension in a fixed table, or
 * by testing the leading bytes of the content. The content tests run in a fixed order and the
 * first match wins: markup that may follow white space, then signatures at the very start, and
 * last a scan that tells binary data from plain text. Both ways return views of string literals,
 * so a result stays valid after the argument is gone.
 */
#include "detail/content_type.hpp"

#include <array>
#include <cstddef>

namespace zeltra::http {
namespace {

struct Extension {
  std::string_view extension;
  std::string_view type;
};

// Keys carry their dot and are lower case, because TypeByExtension lowers its argument before
// comparing; a key with a capital would never match. The array size has to grow with the rows.
constexpr std::array<Extension, 33> kExtensions{{
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".md", "text/markdown; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".tar", "application/x-tar"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
    {".zip", "application/zip"},
}};

// Changes ASCII letters only, whatever the locale.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool isWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Bytes that never occur in text.
bool isBinary(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1b) count as text, and so does every
  // byte from 0x20 up, which lets UTF-8 through.
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

bool hasPrefix(std::string_view data, std::string_view prefix) {
  // substr stops at the end of the data, so data shorter than the prefix compares unequal.
  return data.substr(0, prefix.size()) == prefix;
}

// An HTML tag at the start (after white space), compared without case, followed by
// a space or '>'.
bool htmlSignature(std::string_view data, std::string_view tag) {
  std::size_t i = 0;
  while (i < data.size() && isWhitespace(static_cast<unsigned char>(data[i]))) ++i;
  data.remove_prefix(i);
  // The extra byte is the one after the tag; data that ends right behind "<HTML" is no match.
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t k = 0; k < tag.size(); ++k) {
    char c = data[k];
    // Clearing bit 0x20 turns 'd' (0x64) into 'D' (0x44). It is done only where the tag has a
    // letter, so '<', '!' and the digit of "<H1" must match exactly. Tags must therefore be given
    // in upper case.
    if (tag[k] >= 'A' && tag[k] <= 'Z') c = static_cast<char>(c & 0xdf);
    if (c != tag[k]) return false;
  }
  char next = data[tag.size()];
  return next == ' ' || next == '>';
}

// A mask-and-pattern signature of the sniffing rules.
bool masked(std::string_view data, std::string_view mask, std::string_view pattern) {
  // The mask must be at least as long as the pattern, as only the pattern's length is checked.
  if (data.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A mask byte of 0xFF demands the exact byte; 0x00 with a pattern byte of 0x00 accepts any,
    // which steps over a size field.
    if ((data[i] & mask[i]) != pattern[i]) return false;
  }
  return true;
}

bool isMP4(std::string_view data) {
  if (data.size() < 12) return false;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  // The box size is big-endian: 00 00 00 18 is 24. The whole box must lie within the data, which
  // DetectContentType has cut to 512 bytes.
  std::size_t boxSize = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  if (data.size() < boxSize || boxSize % 4 != 0 || boxSize < 12) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // A box of 24 bytes has its brands at 8, 16 and 20. Only three characters are compared, so
  // "mp41" and "mp42" both match.
  for (std::size_t at = 8; at + 3 <= boxSize; at += 4) {
    if (at == 12) continue;  // the minor version
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string_view TypeByExtension(std::string_view extension) {
  // Keeps the copy below within buffer; the longest key, ".webmanifest", has 12 bytes.
  if (extension.size() > 16) return {};
  char buffer[16];
  for (std::size_t i = 0; i < extension.size(); ++i) buffer[i] = lower(extension[i]);
  std::string_view key(buffer, extension.size());
  for (const auto& entry : kExtensions) {
    if (entry.extension == key) return entry.type;
  }
  return {};
}

std::string_view DetectContentType(std::string_view data) {
  using namespace std::string_view_literals;
  if (data.size() > 512) data = data.substr(0, 512);

  // The order does not matter here: "<BODY>" fails against "<B" because the next byte is neither a
  // space nor '>'.
  static constexpr std::string_view kHTMLTags[] = {"<!DOCTYPE HTML",
                                                   "<HTML",
                                                   "<HEAD",
                                                   "<SCRIPT",
                                                   "<IFRAME",
                                                   "<H1",
                                                   "<DIV",
                                                   "<FONT",
                                                   "<TABLE",
                                                   "<A",
                                                   "<STYLE",
                                                   "<TITLE",
                                                   "<B",
                                                   "<BODY",
                                                   "<BR",
                                                   "<P",
                                                   "<!--"};
  for (auto tag : kHTMLTags) {
    if (htmlSignature(data, tag)) return "text/html; charset=utf-8";
  }
  {
    std::size_t i = 0;
    while (i < data.size() && isWhitespace(static_cast<unsigned char>(data[i]))) ++i;
    // Unlike the tags above, this is compared with case and needs no particular byte after it.
    if (hasPrefix(data.substr(i), "<?xml")) return "text/xml; charset=utf-8";
  }
  if (hasPrefix(data, "%PDF-")) return "application/pdf";
  if (hasPrefix(data, "%!PS-Adobe-")) return "application/postscript";
  if (hasPrefix(data, "\xFE\xFF") || hasPrefix(data, "\xFF\xFE"))
    return "text/plain; charset=utf-16";
  if (hasPrefix(data, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";

  // The sv suffix keeps the zero bytes. Without it the view would end at the first zero, here
  // leaving an empty prefix that matches all data.
  if (hasPrefix(data, "\x00\x00\x01\x00"sv) || hasPrefix(data, "\x00\x00\x02\x00"sv))
    return "image/x-icon";
  if (hasPrefix(data, "BM")) return "image/bmp";
  if (hasPrefix(data, "GIF87a") || hasPrefix(data, "GIF89a")) return "image/gif";
  // RIFF files share their first four bytes, followed by a size that the mask ignores; the name
  // from offset 8 tells WebP, AVI and WAVE apart.
  if (masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
             "RIFF\x00\x00\x00\x00WEBPVP"sv)) {
    return "image/webp";
  }
  if (hasPrefix(data, "\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
  if (hasPrefix(data, "\xFF\xD8\xFF")) return "image/jpeg";
  // The pattern is split because a hex escape takes in every hex digit that follows: "\x00AIFF"
  // would read the 'A' as part of the escape. The same holds for "AVI " and "asm" below.
  if (masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
             "FORM\x00\x00\x00\x00"
             "AIFF"sv)) {
    return "audio/aiff";
  }
  if (hasPrefix(data, "ID3")) return "audio/mpeg";
  if (hasPrefix(data, "OggS\x00"sv)) return "application/ogg";
  if (hasPrefix(data, "MThd\x00\x00\x00\x06"sv)) return "audio/midi";
  if (masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
             "RIFF\x00\x00\x00\x00"
             "AVI "sv)) {
    return "video/avi";
  }
  if (masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
             "RIFF\x00\x00\x00\x00WAVE"sv)) {
    return "audio/wave";
  }
  if (isMP4(data)) return "video/mp4";
  if (hasPrefix(data, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (hasPrefix(data, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (hasPrefix(data, "OTTO")) return "font/otf";
  if (hasPrefix(data, "ttcf")) return "font/collection";
  if (hasPrefix(data, "wOFF")) return "font/woff";
  if (hasPrefix(data, "wOF2")) return "font/woff2";
  if (hasPrefix(data, "\x1F\x8B\x08")) return "application/x-gzip";
  if (hasPrefix(data, "PK\x03\x04")) return "application/zip";
  if (hasPrefix(data, "Rar!\x1A\x07\x00"sv) || hasPrefix(data, "Rar!\x1A\x07\x01\x00"sv)) {
    return "application/x-rar-compressed";
  }
  if (hasPrefix(data,
                "\x00"
                "asm"sv))
    return "application/wasm";

  // Empty data has no binary byte and so ends as plain text.
  for (unsigned char c : data) {
    if (isBinary(c)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace zeltra::http
