// Redirect answers.
#pragma once

#include <string_view>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace zeltra::http {

// Answers `code` with Location `url`. A relative `url` is taken relative to the
// request path. When the handler set no Content-Type, a GET gets the body
// `<a href="URL">Status Text</a>.` and two line feeds; other methods an empty body.
void Redirect(ResponseWriter& w, const Request& r, std::string_view url, unsigned code);

// Redirect with the GET body whatever the method.
void RedirectWithBody(ResponseWriter& w, const Request& r, std::string_view url, unsigned code);

}  // namespace zeltra::http
