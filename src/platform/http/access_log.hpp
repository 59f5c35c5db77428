// The access log: one Common Log Format line per request, written after the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/handler.hpp"

namespace zeltra::http {

// Wraps `handler` so that every request it answers is written to the access log
// (but an answer the handler left out, ResponseWriter::LeaveOutOfAccessLog):
//   host - user [10/Oct/2000:13:55:36 -0700] "GET /a?b=1 HTTP/1.1" 200 2326
Handler AccessLog(Handler handler);

// Writes the line of an answer the server gave of its own accord (see
// ServerOptions::refused), in the same format, with "-" for what is unknown.
void LogRefusal(const Request& r, unsigned status, std::uint64_t bytes);

// The log line (without line feed) for a request that arrived at `arrival` and was
// answered with `status` and `bytes` body bytes. The value of a "password" field of
// the query, and the user information of an absolute target, read REDACTED.
std::string FormatAccessLine(const Request& r, std::chrono::system_clock::time_point arrival,
                             unsigned status, std::uint64_t bytes);

// Appends `text` with quotes and backslashes escaped, control characters, bytes that
// are not UTF-8 and other non-printable characters written as escapes.
void AppendLogQuoted(std::string& out, std::string_view text);

}  // namespace zeltra::http
