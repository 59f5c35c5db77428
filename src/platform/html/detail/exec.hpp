// Running a compiled template over a value.
#pragma once

#include <stdexcept>

#include "ast.hpp"
#include "escape.hpp"

namespace zeltra::html::detail {

// An execution failure, its message naming the file, line and action.
struct ExecError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes `entry` run over `data` into `out`; throws ExecError (or what the writer
// throws).
void Execute(const Compiled& entry, const Value& data, Output& out);

}  // namespace zeltra::html::detail
