// Media type values with parameters: `form-data; name="a"; filename*=UTF-8''%E2%82%AC`.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace zeltra::http {

struct MediaType {
  std::string type;                           // lower case
  std::map<std::string, std::string> params;  // names in lower case
};

// Reads a media type or disposition and its parameters (quoted strings, and the
// extended "name*=charset'lang'%XX" form, which wins over the plain one).
Result<MediaType> ParseMediaType(std::string_view text);

}  // namespace zeltra::http
