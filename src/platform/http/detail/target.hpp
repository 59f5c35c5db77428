// Splitting a request target into the request's path, query and user name.
#pragma once

#include "platform/error/error.hpp"
#include "platform/http/request.hpp"

namespace zeltra::http {

// Fills r.path (decoded), r.rawQuery and r.user from r.target: an origin-form
// target ("/a%20b?x=1"), an absolute-form one ("http://user@host/a?x=1"), "*", or
// for CONNECT an authority. An error means the request is malformed (400).
Result<void> ParseTarget(Request& r);

}  // namespace zeltra::http
