// Reason phrases of the HTTP status codes.
#pragma once

#include <string_view>

namespace zeltra::http {

// The reason phrase of `code` ("Not Found"), or the empty text for an unknown code.
std::string_view StatusText(unsigned code);

}  // namespace zeltra::http
