// Header fields that every answer of a handler carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/http/handler.hpp"

namespace zeltra::http {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// Sets `fields` on the answer before `handler` runs; the handler may replace them.
Handler WithHeaders(Handler handler, HeaderFields fields);

}  // namespace zeltra::http
