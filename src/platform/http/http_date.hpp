// Dates in HTTP headers ("Mon, 02 Jan 2006 15:04:05 GMT").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zeltra::http {

std::string FormatHTTPDate(std::chrono::system_clock::time_point time);

// Reads the IMF-fixdate form and the two obsolete forms (RFC 850, asctime).
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text);

}  // namespace zeltra::http
