#include "platform/http/guard.hpp"

#include <boost/stacktrace.hpp>
#include <sstream>

#include "platform/http/router.hpp"
#include "platform/log/log.hpp"

namespace zeltra::http {
namespace {

std::string format(const boost::stacktrace::stacktrace& stack) {
  std::ostringstream out;
  out << stack;
  return out.str();
}

void answer(ResponseWriter& w, std::string_view message, const std::string& trace) {
  std::string text = "PANIC: ";
  text += message;
  text += "\n\n== STACKTRACE ==\n";
  text += trace;
  log::Print(text);
  WriteError(w, text, 500);
}

}  // namespace

// The trace starts at the code that raised, not at this constructor.
Failure::Failure(const std::string& message) : std::runtime_error(message), stack_(1, 128) {}

std::string Failure::Trace() const {
  return format(stack_);
}

void Panic(const std::string& message) {
  Failure failure(message);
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
      answer(w, failure.what(), failure.Trace());
    } catch (const std::exception& failure) {
      answer(w, failure.what(), StackTrace());
    } catch (...) {
      answer(w, "unknown failure", StackTrace());
    }
  };
}

}  // namespace zeltra::http
