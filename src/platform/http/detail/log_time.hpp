// The time of an access-log line: "10/Oct/2000:13:55:36 -0700", local time.
#pragma once

#include <chrono>
#include <string>

namespace zeltra::http {

// Appends the local time of the second `time` falls in. The text of a second is made
// once, by the first thread that needs it, and then copied: localtime_r takes a
// process-wide lock of the C library, and every request would wait on it.
void AppendLogTime(std::string& out, std::chrono::system_clock::time_point time);

}  // namespace zeltra::http
