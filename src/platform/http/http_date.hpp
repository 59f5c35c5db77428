// Dates in HTTP headers ("Mon, 02 Jan 2006 15:04:05 GMT").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zeltra::http {

// Whole seconds cover every four-digit year, which a clock of nanoseconds does not.
using Seconds = std::chrono::sys_seconds;

std::string FormatHTTPDate(Seconds time);
std::string FormatHTTPDate(std::chrono::system_clock::time_point time);

// Reads the IMF-fixdate form and the two obsolete forms (RFC 850, asctime); the
// whole text must be one of them.
std::optional<Seconds> ParseHTTPDate(std::string_view text);

}  // namespace zeltra::http
