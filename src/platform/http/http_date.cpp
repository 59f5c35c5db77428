/*
 * Converts between points in time and HTTP date text without the C library's time functions.
 * Formatting overwrites fixed positions of a template string. Parsing tries three layouts in turn,
 * each with a fresh Reader over the whole text, and hands the numbers of the first that fits to
 * toSeconds, which checks them against the calendar. The name tables serve both directions, so
 * their order matters: days start at Sunday, months at January.
 */
#include "platform/http/http_date.hpp"

namespace zeltra::http {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text it is given from the front; every step fails on anything else.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Consumes the text only on a match, which lets OneOf and Month try one name after another from
  // the same place.
  bool Literal(std::string_view expected) {
    if (text_.substr(0, expected.size()) != expected) return false;
    text_.remove_prefix(expected.size());
    return true;
  }
  // The first match wins, which is enough because no name in either day table begins another.
  bool OneOf(const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (Literal(names[i])) return true;
    }
    return false;
  }
  // Exactly `width` decimal digits; a leading blank counts as a digit place when
  // `padded` (asctime writes " 6").
  bool Digits(int width, int& value, bool padded = false) {
    // Checked up front so that the loop can index without further tests. On failure the text stays
    // unread, though value may already have changed.
    if (text_.size() < static_cast<std::size_t>(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
      char c = text_[static_cast<std::size_t>(i)];
      // The blank adds nothing, so " 6" reads as 6; "06" is accepted as well.
      if (padded && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(static_cast<std::size_t>(width));
    return true;
  }
  bool Month(int& month) {
    for (int i = 0; i < 12; ++i) {
      if (Literal(kMonths[i])) {
        month = i + 1;
        return true;
      }
    }
    return false;
  }
  // Takes any two digits for each part; toSeconds checks the ranges.
  bool Clock(int& hour, int& minute, int& second) {
    return Digits(2, hour) && Literal(":") && Digits(2, minute) && Literal(":") &&
           Digits(2, second);
  }
  bool Done() const { return text_.empty(); }

 private:
  std::string_view text_;
};

std::optional<Seconds> toSeconds(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  // Rejects days the month lacks, such as 30 February, and a leap second written as 60. The lower
  // bounds need no test, since Digits never yields a negative number.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace

// Computed with the calendar of <chrono>: gmtime takes a process-wide lock, and
// every file answer formats a date.
std::string FormatHTTPDate(Seconds time) {
  using namespace std::chrono;
  // Rounds down, not toward zero, so times before 1970 work: one second before the epoch gives 31
  // Dec 1969 and a clock of 23:59:59.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{time - day};
  unsigned weekday = std::chrono::weekday{day}.c_encoding();
  int year = static_cast<int>(date.year());
  // The template has room for four digits only; a year outside 0 to 9999 is written as 0000.
  if (year < 0 || year > 9999) year = 0;
  // Writes exactly two digits, so value must be below 100. This is why a year goes in as two
  // halves: 1994 becomes 19 and 94.
  auto two = [](char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  // The positions below are offsets into this text. Each replacement is as long as what it
  // replaces, so later offsets stay valid.
  std::string text = "Sun, 00 Jan 0000 00:00:00 GMT";
  text.replace(0, 3, kDays[weekday]);
  two(&text[5], static_cast<unsigned>(date.day()));
  text.replace(8, 3, kMonths[static_cast<unsigned>(date.month()) - 1]);
  two(&text[12], static_cast<unsigned>(year / 100));
  two(&text[14], static_cast<unsigned>(year % 100));
  two(&text[17], static_cast<unsigned>(clock.hours().count()));
  two(&text[20], static_cast<unsigned>(clock.minutes().count()));
  two(&text[23], static_cast<unsigned>(clock.seconds().count()));
  return text;
}

// Flooring drops the fraction of a second and keeps times before 1970 from moving forward.
std::string FormatHTTPDate(std::chrono::system_clock::time_point time) {
  return FormatHTTPDate(std::chrono::floor<std::chrono::seconds>(time));
}

// The weekday must be a known name but is not compared with the date. "Sunday" also begins with
// "Sun", so the first form gets past the name and fails at ", ", leaving the text to the second.
std::optional<Seconds> ParseHTTPDate(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Sun, 06 Nov 1994 08:49:37 GMT
  if (Reader r(text); r.OneOf(kDays, 7) && r.Literal(", ") && r.Digits(2, day) && r.Literal(" ") &&
                      r.Month(month) && r.Literal(" ") && r.Digits(4, year) && r.Literal(" ") &&
                      r.Clock(hour, minute, second) && r.Literal(" GMT") && r.Done()) {
    return toSeconds(year, month, day, hour, minute, second);
  }
  // Sunday, 06-Nov-94 08:49:37 GMT; two-digit years from 69 on are of the 1900s.
  if (Reader r(text); r.OneOf(kLongDays, 7) && r.Literal(", ") && r.Digits(2, day) &&
                      r.Literal("-") && r.Month(month) && r.Literal("-") && r.Digits(2, year) &&
                      r.Literal(" ") && r.Clock(hour, minute, second) && r.Literal(" GMT") &&
                      r.Done()) {
    // 94 becomes 1994 and 68 becomes 2068.
    return toSeconds(year + (year >= 69 ? 1900 : 2000), month, day, hour, minute, second);
  }
  // Sun Nov  6 08:49:37 1994
  if (Reader r(text); r.OneOf(kDays, 7) && r.Literal(" ") && r.Month(month) && r.Literal(" ") &&
                      r.Digits(2, day, true) && r.Literal(" ") && r.Clock(hour, minute, second) &&
                      r.Literal(" ") && r.Digits(4, year) && r.Done()) {
    return toSeconds(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

}  // namespace zeltra::http
