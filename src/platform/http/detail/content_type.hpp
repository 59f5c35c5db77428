// Media types of answers: from a file name's extension, or sniffed from the bytes.
#pragma once

#include <string_view>

namespace zeltra::http {

// The media type for a file extension such as ".css" (case is ignored), or the empty
// text when the extension is not a common web type.
std::string_view TypeByExtension(std::string_view extension);

// The media type that the first 512 bytes of `data` suggest, after the content
// sniffing rules that browsers follow; "application/octet-stream" when nothing fits.
std::string_view DetectContentType(std::string_view data);

}  // namespace zeltra::http
