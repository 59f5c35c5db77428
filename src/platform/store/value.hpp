// Values that travel between records and statements, and the store's errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zeltra::store {

using Time = std::chrono::system_clock::time_point;

// One bound parameter or one column value. monostate is SQL NULL.
using Value =
    std::variant<std::monostate, std::int64_t, std::uint64_t, double, bool, std::string, Time>;

// What an operation ended with. `code` is the server's error number, 0 for the
// store's own errors.
struct Error {
  std::string message;
  unsigned code = 0;
};

inline constexpr const char* kRecordNotFound = "record not found";

}  // namespace zeltra::store
