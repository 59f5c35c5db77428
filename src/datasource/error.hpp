// The error value of the data sources and of the imports built on them.
#pragma once

#include <boost/assert/source_location.hpp>

#include <stdexcept>
#include <string>

namespace zeltra::datasource {

struct Error {
  std::string message;
};

// Lets boost::system::result<T, Error>::value() throw the message as a
// std::runtime_error. (Boost finds it by this name.)
[[noreturn]] inline void throw_exception_from_error(const Error& error,
                                                    const boost::source_location&) {
  throw std::runtime_error(error.message);
}

}  // namespace zeltra::datasource
