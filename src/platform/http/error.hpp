// The error value of the HTTP library's fallible calls, and a value-or-error result.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zeltra::http {

struct Error {
  std::string message;
};

// Either a value or an Error; test it with `if (result)` before reading the value.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  explicit operator bool() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace zeltra::http
