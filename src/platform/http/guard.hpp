// The panic guard: turns a failure escaping a handler into a logged 500 answer.
#pragma once

#include <boost/stacktrace/stacktrace.hpp>
#include <concepts>
#include <stdexcept>
#include <string>

#include "platform/error/error.hpp"
#include "platform/http/handler.hpp"

namespace zeltra::http {

// A failure raised by a handler: an Error, whose code and message the guard's answer
// carries for scripts. It records the stack where it was made, which the guard shows.
class Failure : public std::runtime_error {
 public:
  explicit Failure(Error error);
  // The code and message.
  const Error& Err() const { return error_; }
  // The stack recorded where the failure was made.
  const boost::stacktrace::stacktrace& Stack() const { return stack_; }

 private:
  Error error_;
  boost::stacktrace::stacktrace stack_;
};

// Raises a Failure with `message` and the code kFailed.
[[noreturn]] void Panic(const std::string& message);

// Raises a Failure with `error`. It takes an Error only (E is Error): a literal, which
// converts to an Error as well as to a std::string, stays with the overload above.
template <std::same_as<Error> E>
[[noreturn]] void Panic(const E& error);

// The current thread's stack as text, one frame a line.
std::string StackTrace();

// Runs `handler`; if it raises, logs "PANIC: <message>\n\n== STACKTRACE ==\n<stack>"
// to the process log and answers the same text, its stack reduced to function names,
// and a line feed as a plain-text 500, with the error headers (SetErrorHeaders): the
// Failure's code, or kFailed for any other exception, and the message.
// An answer the handler had begun keeps its status and headers and gets the text
// appended to its body.
Handler Guard(Handler handler);

}  // namespace zeltra::http
