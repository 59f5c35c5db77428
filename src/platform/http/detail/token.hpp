// HTTP tokens (RFC 9110 section 5.6.2): method names, header names, cookie names.
#pragma once

#include <string_view>

namespace zeltra::http {

bool IsTokenChar(unsigned char c);
bool IsToken(std::string_view text);

// `text` without the blanks and tabs around it (optional white space).
std::string_view TrimOWS(std::string_view text);

}  // namespace zeltra::http
