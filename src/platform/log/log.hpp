// The three logs of the process:
//  - the process log on standard error, each line prefixed with the local date and
//    time as "2006/01/02 15:04:05 ";
//  - the access log on standard output, one preformatted line per request, lines
//    written whole, many in one write(2) when requests come fast, by whichever
//    request's thread finds nobody writing (adding a line takes no lock),
//    so that requests on many threads do not queue for the file;
//  - the store's error log on standard output, dated, written by a background
//    thread so that the caller never waits for the write.
#pragma once

#include <fmt/format.h>
#include <spdlog/sinks/sink.h>

#include <string>
#include <string_view>

namespace zeltra::log {

// Writes one line to the process log.
void Print(std::string_view message);

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

// Writes one access-log line; `line` carries no line feed, one is added.
void Access(std::string line);

// Queues one store error for the store's error log.
void StoreError(std::string_view message);

// Waits until every queued store error has been written.
void FlushStoreErrors();

// Sends the named log to another sink (tests capture the logs this way).
// Passing nullptr restores the standard stream.
void UseProcessSink(spdlog::sink_ptr sink);
void UseAccessSink(spdlog::sink_ptr sink);
void UseStoreErrorSink(spdlog::sink_ptr sink);

}  // namespace zeltra::log
