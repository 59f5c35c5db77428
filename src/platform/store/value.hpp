// Values that travel between records and statements, and the store's errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error/error.hpp"

namespace zeltra::store {

using Time = std::chrono::system_clock::time_point;

// One bound parameter or one column value. monostate is SQL NULL.
using Value =
    std::variant<std::monostate, std::int64_t, std::uint64_t, double, bool, std::string, Time>;

// How a result column is read.
enum class CellKind { Signed, Unsigned, Double, Text, Time };

// One fetched column value; `text` points into the connection's buffers and is
// valid only during the row callback.
struct Cell {
  bool null = true;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double real = 0;
  std::string_view text;
  Time time{};
};

// What an operation ended with: the common error value. A database error has the
// code kDatabase and the server's error number as its peer code; "record not found"
// has the code kNotFound, by which it is told apart.
using zeltra::Error;
using zeltra::ErrorCode;
using zeltra::Result;

inline constexpr const char* kRecordNotFound = "record not found";

inline Error RecordNotFound() {
  return Error(ErrorCode::kNotFound, kRecordNotFound);
}

}  // namespace zeltra::store
