// The error of a parse or an execution: one message naming where it happened.
#pragma once

#include <boost/assert/source_location.hpp>

#include <stdexcept>
#include <string>

namespace zeltra::html {

struct Error {
  std::string message;
};

// Lets boost::system::result<T, Error>::value() throw on an error.
[[noreturn]] inline void throw_exception_from_error(const Error& e,
                                                    const boost::source_location&) {
  throw std::runtime_error(e.message);
}

}  // namespace zeltra::html
