// The body of the requests that link classes or subjects to a teacher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeltra::api {

// The "ids" of a body {"ids": ["3", "5"]}: a list of texts. A missing or null
// "ids" is no ids; other keys are ignored. Anything else fails the request: an
// empty body, text that is not one JSON value, an id that is not a string.
std::vector<std::string> DecodeIDs(std::string_view body);

}  // namespace zeltra::api
