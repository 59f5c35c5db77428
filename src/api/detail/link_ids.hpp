// The body of the requests that link classes or subjects to a teacher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace zeltra::api {

// The most ids one request may link: each costs a few statements.
inline constexpr std::size_t kMaxLinkIDs = 1000;

// The "ids" of a body {"ids": ["3", "5"]}: a list of texts. A missing or null
// "ids" is no ids; other keys are ignored. Anything else is an error: more than
// kMaxLinkIDs ids (kTooLarge); an empty body, text that is not one JSON value, an id
// that is not a string (kInvalid).
Result<std::vector<std::string>> DecodeIDs(std::string_view body);

}  // namespace zeltra::api
