// The error and result types of the session library.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zeltra::session {

struct Error {
  std::string message;
};

// Either a value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool Ok() const { return v_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  // Only valid when Ok().
  const T& Value() const& { return std::get<0>(v_); }
  T& Value() & { return std::get<0>(v_); }
  T&& Value() && { return std::get<0>(std::move(v_)); }

  // Only valid when !Ok().
  const Error& Err() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace zeltra::session
