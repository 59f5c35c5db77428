#include "platform/http/guard.hpp"

#include <boost/stacktrace.hpp>
#include <sstream>
#include <utility>

#include "platform/http/router.hpp"
#include "platform/log/log.hpp"

namespace zeltra::http {
namespace {

std::string format(const boost::stacktrace::stacktrace& stack) {
  std::ostringstream out;
  out << stack;
  return out.str();
}

// Function names only: load addresses and the build's file paths would tell a
// client where the program and its libraries sit in memory.
std::string namesOnly(const boost::stacktrace::stacktrace& stack) {
  std::string out;
  for (const boost::stacktrace::frame& frame : stack) {
    std::string name = frame.name();
    if (name.empty()) continue;
    out += name;
    out += '\n';
  }
  return out;
}

std::string panicText(std::string_view message, const std::string& trace) {
  std::string text = "PANIC: ";
  text += message;
  text += "\n\n== STACKTRACE ==\n";
  text += trace;
  return text;
}

// The process log gets the whole trace, the client the names.
void answer(ResponseWriter& w, const Error& error, const boost::stacktrace::stacktrace& stack) {
  log::Print(panicText(error.message, format(stack)));
  SetErrorHeaders(w, error);
  WriteError(w, panicText(error.message, namesOnly(stack)), 500);
}

}  // namespace

// The trace starts at the code that raised, not at this constructor.
Failure::Failure(Error error)
    : std::runtime_error(error.message), error_(std::move(error)), stack_(1, 128) {}

template <std::same_as<Error> E>
void Panic(const E& error) {
  Failure failure(error);
  throw failure;
}
template void Panic<Error>(const Error&);

void Panic(const std::string& message) {
  Failure failure(Error{ErrorCode::kFailed, message});
  throw failure;
}

std::string StackTrace() {
  return format(boost::stacktrace::stacktrace());
}

Handler Guard(Handler handler) {
  return [handler = std::move(handler)](ResponseWriter& w, Request& r) {
    try {
      handler(w, r);
    } catch (const Failure& failure) {
      answer(w, failure.Err(), failure.Stack());
    } catch (const std::exception& failure) {
      answer(w, Error{failure.what()}, boost::stacktrace::stacktrace());
    } catch (...) {
      answer(w, Error{"unknown failure"}, boost::stacktrace::stacktrace());
    }
  };
}

}  // namespace zeltra::http
