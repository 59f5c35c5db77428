// The error of a parse or an execution: one message naming where it happened.
#pragma once

#include <string>

namespace zeltra::html {

struct Error {
  std::string message;
};

}  // namespace zeltra::html
