/*
 * Throws an Error's message as a std::runtime_error, dropping its code and peerCode.
 */
#include "platform/error/error.hpp"

#include <stdexcept>

namespace zeltra {

void throw_exception_from_error(const Error& error, const boost::source_location&) {
  throw std::runtime_error(error.message);
}

}  // namespace zeltra
