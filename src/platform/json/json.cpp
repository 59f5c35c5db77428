#include "platform/json/json.hpp"

#include <cstdio>
#include <ctime>

#include "platform/unicode/utf8.hpp"

namespace zeltra::json {

std::string FormatTime(Time t) {
  // time_point{} is what an unset date-time holds.
  if (t == Time{}) return "0001-01-01T00:00:00Z";
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  // Never secs as a Time: the earliest times' second begins before what Time holds.
  auto fraction = duration_cast<nanoseconds>(t.time_since_epoch() % seconds{1}).count();
  if (fraction < 0) fraction += 1000000000;
  std::time_t whole = secs.time_since_epoch().count();
  std::tm local{};
  localtime_r(&whole, &local);
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out(text, n);
  if (fraction != 0) {
    char digits[24];  // room for any long long, which the compiler cannot rule out
    std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(fraction));
    std::string_view f(digits);
    while (f.back() == '0') f.remove_suffix(1);
    out += f;
  }
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char zone[40];  // room for any long, which the compiler cannot rule out
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, offset / 60 % 60);
  return out + zone;
}

std::string Line(const boost::json::value& v) {
  // Outside strings the serialized text is ASCII without these characters, so
  // every one met here is inside a string and can be escaped there.
  std::string serialized = boost::json::serialize(v);
  std::string out;
  out.reserve(serialized.size() + 1);
  std::string_view rest = serialized;
  while (!rest.empty()) {
    unicode::Decoded d = unicode::DecodeUTF8(rest);
    if (d.size == 0) {
      out += "\\ufffd";
      rest.remove_prefix(1);
      continue;
    }
    switch (d.codePoint) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      case 0x2028:
        out += "\\u2028";
        break;
      case 0x2029:
        out += "\\u2029";
        break;
      default:
        out.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }
  out += '\n';
  return out;
}

}  // namespace zeltra::json
