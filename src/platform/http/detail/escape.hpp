// Percent-encoding of URL paths and escaping of text for HTML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zeltra::http {

// Decodes %XX escapes ('+' stays as it is). Nothing when a '%' is not followed by two
// hex digits.
std::optional<std::string> PathUnescape(std::string_view text);

// Writes every byte for which `keep` is false as %XX (upper-case hex digits).
std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char));

// Escapes a decoded path for a URL: bytes that may not stand in a path segment
// become %XX; "/" stays.
std::string PathEscape(std::string_view path);

// Replaces & < > " ' with character references.
std::string HTMLEscape(std::string_view text);

}  // namespace zeltra::http
