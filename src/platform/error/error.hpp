// The one error value of every library in platform/, and the value-or-error result
// their fallible calls return. These are vocabulary types that every module speaks,
// so they live in the top namespace rather than in a namespace of their own.
//
//   Result<Session> session = store.Get(request, "login-session");
//   if (!session) return session.error();       // an Error: a code and the message
//   if (session.error().code == ErrorCode::kNotFound) ...   // never by the text
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <string>
#include <type_traits>
#include <utility>

namespace zeltra {

// What kind of failure an Error is: callers that handle one kind by itself test
// this, never the message.
enum class ErrorCode {
  kFailed = 1,   // anything without a kind of its own
  kNotFound,     // the thing asked for does not exist ("record not found")
  kInvalid,      // input that does not parse, convert or fit
  kTooLarge,     // input over a size limit
  kUnavailable,  // a peer or resource that cannot be reached or is exhausted
  kTimeout,      // a time limit passed
  kDatabase,     // the database server refused or failed a statement
};

// A failure: its kind and the message text, which is what users and logs see.
// `peerCode` keeps the number a peer reported, for example the database server's
// error number, where one exists; 0 otherwise.
struct [[nodiscard]] Error {
  ErrorCode code = ErrorCode::kFailed;
  std::string message;
  unsigned peerCode = 0;

  Error() = default;
  Error(std::string text) : message(std::move(text)) {}
  Error(const char* text) : message(text) {}
  Error(ErrorCode kind, std::string text, unsigned peer = 0)
      : code(kind), message(std::move(text)), peerCode(peer) {}

  bool Is(ErrorCode kind) const { return code == kind; }
};

// Either a T or an Error (Result<void>: nothing or an Error). Test it with
// `if (result)` before reading the value; value() on an error throws the message as
// a std::runtime_error. Dropping a result is a compile-time warning: a call whose
// outcome may be ignored says so with `(void)` and a comment why.
template <typename T>
class [[nodiscard]] Result : public boost::system::result<T, Error> {
  using Base = boost::system::result<T, Error>;

 public:
  using Base::Base;
  Result(Error error) : Base(boost::system::in_place_error, std::move(error)) {}
  // A value whose type an Error could also be made from (a std::string, say) is the
  // value: Boost's own constructor refuses such a type as ambiguous.
  template <typename U = T>
  requires(!std::is_void_v<U>) Result(std::type_identity_t<U> value)
      : Base(boost::system::in_place_value, std::move(value)) {}
  Result(Base base) : Base(std::move(base)) {}
};

// Lets Result<T>::value() throw: Boost finds this function by its name.
[[noreturn]] void throw_exception_from_error(const Error& error, const boost::source_location&);

}  // namespace zeltra
