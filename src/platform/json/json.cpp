#include "platform/json/json.hpp"

#include <cstdio>
#include <ctime>

namespace zeltra::json {

std::string FormatTime(Time t) {
  // time_point{} is what an unset date-time holds.
  if (t == Time{}) return "0001-01-01T00:00:00Z";
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  auto fraction = duration_cast<nanoseconds>(t - secs).count();
  std::time_t whole = system_clock::to_time_t(secs);
  std::tm local{};
  localtime_r(&whole, &local);
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out(text, n);
  if (fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(fraction));
    std::string_view f(digits);
    while (f.back() == '0') f.remove_suffix(1);
    out += f;
  }
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char zone[16];
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, offset / 60 % 60);
  return out + zone;
}

std::string Line(const boost::json::value& v) {
  std::string out = boost::json::serialize(v);
  out += '\n';
  return out;
}

}  // namespace zeltra::json
