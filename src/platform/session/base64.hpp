// Base64 in the URL-safe alphabet (RFC 4648 section 5), strict both ways: a text
// decodes only if encoding its bytes gives that same text back, so no two texts
// stand for the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zeltra::session {

enum class Padding { kWith, kWithout };

std::string Base64URLEncode(std::string_view bytes, Padding padding);

// Nothing when `text` is not the canonical encoding of some bytes.
std::optional<std::string> Base64URLDecode(std::string_view text, Padding padding);

}  // namespace zeltra::session
