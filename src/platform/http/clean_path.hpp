// The canonical form of a URL path.
#pragma once

#include <string>
#include <string_view>

namespace zeltra::http {

// Adds a missing leading "/", folds repeated slashes, resolves "." and ".."
// segments (never above the root) and keeps a trailing slash.
std::string CleanPath(std::string_view path);

}  // namespace zeltra::http
