// A handler answers one request; middleware is a function from handler to handler.
#pragma once

#include <functional>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace zeltra::http {

using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace zeltra::http
