// The binary form of a session's entries inside its cookie. Each entry is a key and
// a value, both byte strings; every item carries a type tag and a length, so the
// encoding describes itself and a reader never trusts a length it cannot satisfy.
//
//   entries := version(0x01) count:varint entry*count
//   entry   := string string
//   string  := tag(0x01) length:varint byte*length
//
// varint is unsigned LEB128 of at most five bytes.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zeltra::session {

using Entries = std::map<std::string, std::string, std::less<>>;

std::string EncodeEntries(const Entries& entries);

// Nothing when `bytes` is not exactly one encoding of entries: unknown version or
// tag, a length past the end, a repeated key, or bytes left over.
std::optional<Entries> DecodeEntries(std::string_view bytes);

}  // namespace zeltra::session
