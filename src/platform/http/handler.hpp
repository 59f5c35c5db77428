// A handler answers one request; middleware is a function from handler to handler.
#pragma once

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

#include <functional>

namespace zeltra::http {

using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace zeltra::http
