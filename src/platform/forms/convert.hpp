// Text to field values, by the rules of posted forms.
#pragma once

#include <charconv>
#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zeltra::forms {

// Scalar kinds a form field can hold: boolean, text, integer, floating point and
// date-time.
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                  !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <class T>
concept Scalar = std::same_as<T, bool> || std::same_as<T, std::string> || Integer<T> ||
    std::floating_point<T> || std::same_as<T, std::chrono::system_clock::time_point>;

// "on", "1", "t", "T", "TRUE", "true", "True"; "0", "f", "F", "FALSE", "false", "False".
std::optional<bool> ParseBool(std::string_view text);

// Decimal digits, with an optional sign for signed kinds only, within T's range.
template <Integer T>
std::optional<T> ParseInteger(std::string_view text) {
  std::string_view unsignedPart = text;
  if constexpr (std::is_signed_v<T>) {
    if (!text.empty() && text.front() == '+') {
      text.remove_prefix(1);
      unsignedPart = text;
    } else if (!text.empty() && text.front() == '-') {
      unsignedPart = text.substr(1);  // from_chars reads the minus sign itself
    }
  }
  if (unsignedPart.empty() || unsignedPart.front() < '0' || unsignedPart.front() > '9') {
    return std::nullopt;
  }
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Decimal and exponent forms: an optional sign, digits with an optional point
// (digits on at least one side), an optional exponent. No hex, no inf or nan.
bool IsDecimalFloat(std::string_view text);

template <std::floating_point T>
std::optional<T> ParseFloat(std::string_view text) {
  if (!IsDecimalFloat(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// RFC 3339 date-time: "2006-01-02T15:04:05Z", "2006-01-02T15:04:05.999+02:00".
std::optional<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view text);

// The value of a scalar kind that `text` spells, or nothing.
template <Scalar T>
std::optional<T> Convert(std::string_view text) {
  if constexpr (std::same_as<T, bool>) {
    return ParseBool(text);
  } else if constexpr (std::same_as<T, std::string>) {
    return std::string(text);
  } else if constexpr (Integer<T>) {
    return ParseInteger<T>(text);
  } else if constexpr (std::floating_point<T>) {
    return ParseFloat<T>(text);
  } else {
    return ParseRFC3339(text);
  }
}

}  // namespace zeltra::forms
