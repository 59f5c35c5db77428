// The panic guard: turns a failure escaping a handler into a logged 500 answer.
#pragma once

#include <boost/stacktrace/stacktrace.hpp>
#include <stdexcept>
#include <string>

#include "platform/http/handler.hpp"

namespace zeltra::http {

// A failure raised by a handler. It records the stack where it was made, which
// the guard shows.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message);
  // The stack recorded where the failure was made.
  const boost::stacktrace::stacktrace& Stack() const { return stack_; }

 private:
  boost::stacktrace::stacktrace stack_;
};

// Raises a Failure with `message`.
[[noreturn]] void Panic(const std::string& message);

// The current thread's stack as text, one frame a line.
std::string StackTrace();

// Runs `handler`; if it raises, logs "PANIC: <message>\n\n== STACKTRACE ==\n<stack>"
// to the process log and answers the same text, its stack reduced to function names,
// and a line feed as a plain-text 500.
// An answer the handler had begun keeps its status and headers and gets the text
// appended to its body.
Handler Guard(Handler handler);

}  // namespace zeltra::http
