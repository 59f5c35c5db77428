/*
 * Checks and converts posted text to booleans, decimal floats and date-times, accepting a text
 * only when all of it fits the format. ParseRFC3339 works on its own copy of the view: small
 * helpers cut what they match off the front, so their calls must follow the order of the format.
 * IsDecimalFloat converts nothing; ParseFloat calls it first to keep inf and nan from from_chars.
 */
#include "platform/forms/convert.hpp"

#include <array>

namespace zeltra::forms {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly `n` digits from the front of `text`.
std::optional<int> digits(std::string_view& text, std::size_t n) {
  // A short or non-digit text is left unconsumed. Callers ask for at most four digits, so value
  // cannot overflow.
  if (text.size() < n) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(n);
  return value;
}

// Consumes c only on a match, so a caller can try another character after a miss, as the offset's
// sign does.
bool literal(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool literalEitherCase(std::string_view& text, char upper) {
  return literal(text, upper) || literal(text, static_cast<char>(upper - 'A' + 'a'));
}

}  // namespace

std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kTrue = {"on",   "1",    "t",   "T",
                                                            "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  // Spellings match exactly: "tRUE" and "off" give nothing, which is not the same as false.
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) return false;
  }
  return std::nullopt;
}

bool IsDecimalFloat(std::string_view text) {
  std::size_t i = 0;
  auto run = [&] {
    std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+"
  // fail.
  std::size_t mantissa = run();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += run();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (run() == 0) return false;
  }
  return i == text.size();
}

std::optional<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view text) {
  using namespace std::chrono;
  auto year = digits(text, 4);
  if (!year || !literal(text, '-')) return std::nullopt;
  auto month = digits(text, 2);
  if (!month || !literal(text, '-')) return std::nullopt;
  auto day = digits(text, 2);
  if (!day || !literalEitherCase(text, 'T')) return std::nullopt;
  auto hour = digits(text, 2);
  if (!hour || !literal(text, ':')) return std::nullopt;
  auto minute = digits(text, 2);
  if (!minute || !literal(text, ':')) return std::nullopt;
  auto second = digits(text, 2);
  if (!second) return std::nullopt;

  nanoseconds fraction{0};
  if (literal(text, '.')) {
    std::size_t n = 0;
    // The first digit is worth 10^8 nanoseconds: ".25" adds 200000000 and 50000000. After nine
    // digits scale is 0, so further digits are accepted but add nothing.
    std::int64_t scale = 100000000;
    while (n < text.size() && isDigit(text[n])) {
      fraction += nanoseconds{(text[n] - '0') * scale};
      scale /= 10;
      ++n;
    }
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
  }

  minutes offset{0};
  if (!literalEitherCase(text, 'Z')) {
    int sign = literal(text, '+') ? 1 : literal(text, '-') ? -1 : 0;
    if (sign == 0) return std::nullopt;
    auto offHour = digits(text, 2);
    if (!offHour || !literal(text, ':')) return std::nullopt;
    auto offMinute = digits(text, 2);
    if (!offMinute || *offHour > 23 || *offMinute > 59) return std::nullopt;
    // The sign covers hours and minutes alike: "-05:30" gives -330. Subtracting the offset below
    // yields UTC, so 15:04:05+02:00 becomes 13:04:05.
    offset = minutes{sign * (*offHour * 60 + *offMinute)};
  }
  if (!text.empty()) return std::nullopt;

  year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                      std::chrono::day{static_cast<unsigned>(*day)}};
  // The digit reader checks no ranges, so February 30 and hour 24 are refused here, as is a leap
  // second written 60.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  // Reckoned in whole seconds, which reach every four-digit year; a time that the
  // records' clock cannot hold is refused rather than wrapped around. The clock's
  // first and last seconds are partial, so there the fraction decides.
  using TimePoint = system_clock::time_point;
  sys_seconds whole = sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second} - offset;
  constexpr sys_seconds kFirstWhole = ceil<seconds>(TimePoint::min());
  constexpr sys_seconds kLastWhole = floor<seconds>(TimePoint::max());
  if (whole < kFirstWhole - seconds{1} || whole > kLastWhole) return std::nullopt;
  if (whole < kFirstWhole) {
    // With a fraction of 0.75 s the time lies 0.25 s before kFirstWhole. It is reached by
    // subtracting from kFirstWhole, because whole itself is earlier than the clock can hold.
    nanoseconds before = seconds{1} - fraction;  // how far before kFirstWhole
    if (before > TimePoint(kFirstWhole) - TimePoint::min()) return std::nullopt;
    return TimePoint(kFirstWhole) - duration_cast<system_clock::duration>(before);
  }
  if (whole == kLastWhole && fraction > TimePoint::max() - TimePoint(kLastWhole))
    return std::nullopt;
  return time_point_cast<system_clock::duration>(whole) + fraction;
}

}  // namespace zeltra::forms
