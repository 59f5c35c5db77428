#include "platform/http/http_date.hpp"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace zeltra::http {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<std::chrono::system_clock::time_point> parseWith(std::string_view text,
                                                               const char* format) {
  std::tm tm{};
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  in >> std::get_time(&tm, format);
  if (in.fail()) return std::nullopt;
  in >> std::ws;
  if (!in.eof()) return std::nullopt;
  std::time_t seconds = timegm(&tm);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace

// Computed with the calendar of <chrono>: gmtime takes a process-wide lock, and
// every file answer formats a date.
std::string FormatHTTPDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(time);
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss clock{seconds - day};
  unsigned weekday = std::chrono::weekday{day}.c_encoding();
  int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) year = 0;
  auto two = [](char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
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

std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text) {
  for (const char* format :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    if (auto time = parseWith(text, format)) return time;
  }
  return std::nullopt;
}

}  // namespace zeltra::http
