// A static file server over one directory.
//
// The request path, cleaned of "." and ".." segments, is looked up under the
// directory, so no path reaches above it (symbolic links inside it are followed).
// Files are sent with a Content-Type from their extension or their first bytes, a
// Last-Modified date, conditional GET (If-Modified-Since → 304) and single byte
// ranges (206, or 416 when none overlaps). A directory is redirected to its path
// with a trailing slash and answered with its index.html or a list of its entries;
// a file path with a trailing slash and a path ending in "/index.html" are
// redirected to the plain path. Redirects carry an empty body; a missing file is
// 404 "404 page not found".
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/http/handler.hpp"

namespace zeltra::http {

Handler FileServer(std::string root);

// As above, with the clock that tells whether a file has been left unchanged long
// enough to be kept in memory; a test moves its own clock on instead of waiting.
using FileServerClock = std::function<std::chrono::system_clock::time_point()>;
Handler FileServer(std::string root, FileServerClock now);

}  // namespace zeltra::http
