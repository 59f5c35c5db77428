// The access log: one Common Log Format line per request, written after the answer.
#pragma once

#include "platform/http/handler.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeltra::http {

// Wraps `handler` so that every request it answers is written to the access log:
//   host - user [10/Oct/2000:13:55:36 -0700] "GET /a?b=1 HTTP/1.1" 200 2326
Handler AccessLog(Handler handler);

// The log line (without line feed) for a request that arrived at `arrival` and was
// answered with `status` and `bytes` body bytes.
std::string FormatAccessLine(const Request& r, std::chrono::system_clock::time_point arrival,
                             unsigned status, std::uint64_t bytes);

// Appends `text` with quotes and backslashes escaped, control characters, bytes that
// are not UTF-8 and other non-printable characters written as escapes.
void AppendLogQuoted(std::string& out, std::string_view text);

}  // namespace zeltra::http
