/*
 * Formats template values as text in the printf and print manner, and compares them for equality
 * and order. Sprintf walks the format string, gathers flags, width and precision into a Directive
 * and hands one argument at a time to formatOne, which picks a formatter by verb and kind; pad
 * then applies the width. Formatting mistakes do not stop the output: they are written into it as
 * notes that begin with "%!". Output is appended to the caller's string. Equal and Less answer
 * with nullopt and a message in error when a pair of kinds cannot be compared.
 */
#include "detail/funcs.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "detail/escape.hpp"
#include "platform/unicode/utf8.hpp"

namespace zeltra::html::detail {
namespace {

bool isNumber(Kind k) {
  return k == Kind::Int || k == Kind::Uint || k == Kind::Float;
}
// The two kinds are interchangeable here: they compare by their text alone, and Sprint puts no
// space beside either.
bool isString(Kind k) {
  return k == Kind::String || k == Kind::TrustedURL;
}

// -1, 0 or 1 comparing two numbers of any kinds.
int compareNumbers(const Value& a, const Value& b) {
  // One Float turns both sides into doubles: Int 2 against Float 2.5 compares 2.0 with 2.5 and
  // gives -1.
  if (a.kind() == Kind::Float || b.kind() == Kind::Float) {
    auto asDouble = [](const Value& v) {
      return v.kind() == Kind::Float ? v.floating()
             : v.kind() == Kind::Int ? double(v.integer())
                                     : double(v.unsignedInteger());
    };
    double x = asDouble(a), y = asDouble(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.kind() == Kind::Int && b.kind() == Kind::Int) {
    return a.integer() < b.integer() ? -1 : a.integer() > b.integer() ? 1 : 0;
  }
  if (a.kind() == Kind::Uint && b.kind() == Kind::Uint) {
    auto x = a.unsignedInteger(), y = b.unsignedInteger();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.kind() == Kind::Int) {  // int against uint
    // A negative int is below every uint. This must be settled before the cast, because -1 as
    // std::uint64_t is 18446744073709551615 and would compare as the greater.
    if (a.integer() < 0) return -1;
    auto x = std::uint64_t(a.integer()), y = b.unsignedInteger();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // The mirror of the case above: a is the uint, so a negative b makes a the greater.
  if (b.integer() < 0) return 1;
  auto x = a.unsignedInteger(), y = std::uint64_t(b.integer());
  return x < y ? -1 : x > y ? 1 : 0;
}

std::string incompatible(const Value& a, const Value& b) {
  return "incompatible types for comparison: " + a.TypeName() + " and " + b.TypeName();
}

// Gives "type=value" for the "%!" notes. Both callers test for Nil first and write "<nil>"
// instead.
std::string typeAndValue(const Value& v) {
  std::string out = v.TypeName() + "=";
  PrintValue(v, out);
  return out;
}

constexpr std::int64_t kMaxWidth = 1'000'000;

// A width or precision of -1 means none was given. That differs from 0 for a precision: "%f" falls
// back to six decimals, while "%.0f" prints none.
struct Directive {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
};

// Appends body, filled up to the directive's width. The minus flag puts the spaces on the right
// and wins over the zero flag; zeros are used only if the caller says the body is numeric. A body
// already as wide as asked is never cut.
void pad(std::string_view body, const Directive& directive, bool numeric, std::string& out) {
  int len = 0;
  // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "é" takes one column of
  // the width although it is two bytes.
  for (char c : body) len += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  int fill = directive.width > len ? directive.width - len : 0;
  if (fill == 0) {
    out.append(body);
    return;
  }
  if (directive.minus) {
    out.append(body);
    out.append(std::size_t(fill), ' ');
    return;
  }
  // Zeros go between the sign and the digits: "%05d" of -42 has fill 2 and gives "-0042", not
  // "00-42".
  if (directive.zero && numeric) {
    std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out.append(body.substr(0, sign));
    out.append(std::size_t(fill), '0');
    out.append(body.substr(sign));
    return;
  }
  out.append(std::size_t(fill), ' ');
  out.append(body);
}

void formatInteger(const Value& v, char verb, const Directive& directive, std::string& out) {
  bool negative = v.kind() == Kind::Int && v.integer() < 0;
  // The sign is split off so that one unsigned path serves both kinds. Negating after the cast
  // also works for the lowest int64, whose magnitude 9223372036854775808 does not fit in
  // std::int64_t.
  std::uint64_t mag = v.kind() == Kind::Int
                          ? (negative ? 0 - std::uint64_t(v.integer()) : std::uint64_t(v.integer()))
                          : v.unsignedInteger();
  std::string body;
  if (verb == 'c') {
    std::string rune;
    unicode::AppendUTF8(rune, static_cast<char32_t>(mag));
    pad(rune, directive, false, out);
    return;
  }
  if (verb == 'q') {
    std::string quoted = "'";
    quoted += char(mag);
    quoted += "'";
    pad(quoted, directive, false, out);
    return;
  }
  switch (verb) {
    case 'x':
      body = fmt::format("{:x}", mag);
      if (directive.sharp) body = "0x" + body;
      break;
    case 'X':
      body = fmt::format("{:X}", mag);
      if (directive.sharp) body = "0X" + body;
      break;
    case 'o':
      body = fmt::format("{:o}", mag);
      if (directive.sharp) body = "0" + body;
      break;
    case 'b':
      body = fmt::format("{:b}", mag);
      break;
    default:
      body = fmt::format("{}", mag);
  }
  // A precision is the least number of digits. It is applied before the sign is added, so "%.3d"
  // of -7 gives "-007".
  if (directive.precision >= 0 && int(body.size()) < directive.precision) {
    body.insert(0, std::size_t(directive.precision) - body.size(), '0');
  }
  if (negative) {
    body.insert(0, 1, '-');
  } else if (directive.plus) {
    body.insert(0, 1, '+');
  } else if (directive.space) {
    body.insert(0, 1, ' ');
  }
  // A given precision turns zero filling off: "%06.3d" of 7 becomes three spaces and "007".
  pad(body, directive, directive.precision < 0, out);
}

// Without a precision, 'e' and 'f' show six decimals, while 'g' takes the form PrintValue gives
// the number.
void formatFloat(double f, char verb, const Directive& directive, std::string& out) {
  std::string body;
  int prec = directive.precision;
  switch (verb) {
    case 'e':
    case 'E':
      body = verb == 'e' ? fmt::format("{:.{}e}", f, prec < 0 ? 6 : prec)
                         : fmt::format("{:.{}E}", f, prec < 0 ? 6 : prec);
      break;
    case 'g':
    case 'G':
      if (prec < 0) {
        PrintValue(Value::Float(f), body);
      } else {
        body = verb == 'g' ? fmt::format("{:.{}g}", f, prec) : fmt::format("{:.{}G}", f, prec);
      }
      break;
    default:
      body = fmt::format("{:.{}f}", f, prec < 0 ? 6 : prec);
  }
  if (directive.plus && f >= 0) body.insert(0, 1, '+');
  // Infinity and NaN are filled with spaces even under the zero flag, since zeros before a word
  // would make no sense.
  pad(body, directive, std::isfinite(f), out);
}

// Formats one argument. The verb is matched first and then the kind; a pair that does not fit ends
// in bad(), which writes a note into the output and lets formatting go on.
void formatOne(const Value& v, char verb, const Directive& directive, std::string& out) {
  Kind k = v.kind();
  auto bad = [&] {
    out += "%!";
    out += verb;
    out += "(";
    out += k == Kind::Nil ? "<nil>" : typeAndValue(v);
    out += ")";
  };
  switch (verb) {
    case 'v': {
      // Numbers take the 'd' and 'g' paths so that flags, width and precision work for "%v" as
      // well.
      if (k == Kind::Int || k == Kind::Uint) {
        formatInteger(v, 'd', directive, out);
        return;
      }
      if (k == Kind::Float) {
        formatFloat(v.floating(), 'g', directive, out);
        return;
      }
      std::string body;
      PrintValue(v, body, directive.plus);
      pad(body, directive, false, out);
      return;
    }
    case 'T':
      pad(v.TypeName(), directive, false, out);
      return;
    case 's':
    case 'q':
      if (isString(k)) {
        std::string_view s = v.string();
        // The precision counts code points, not bytes, so a character is not split. With "%.2s" of
        // "héllo", i goes 0, 1, 3 and the result is "hé". The cut comes before quoting, so the
        // quotes and escapes of "%q" are kept whole.
        if (directive.precision >= 0) {
          std::size_t i = 0;
          int runes = 0;
          while (i < s.size() && runes < directive.precision) {
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
            ++runes;
          }
          s = s.substr(0, i);
        }
        if (verb == 'q') {
          std::string quoted;
          QuoteString(s, quoted);
          pad(quoted, directive, false, out);
        } else {
          pad(s, directive, false, out);
        }
        return;
      }
      if (verb == 'q' && (k == Kind::Int || k == Kind::Uint)) {
        formatInteger(v, 'q', directive, out);
        return;
      }
      if (k == Kind::List || k == Kind::Map || k == Kind::Record || k == Kind::Time) {
        std::string body;
        PrintValue(v, body, directive.plus);
        pad(body, directive, false, out);
        return;
      }
      bad();
      return;
    case 'd':
    case 'x':
    case 'X':
    case 'o':
    case 'b':
    case 'c':
      if (k == Kind::Int || k == Kind::Uint) {
        formatInteger(v, verb, directive, out);
        return;
      }
      if ((verb == 'x' || verb == 'X') && isString(k)) {
        std::string body;
        // The bytes are read as unsigned char so that those from 0x80 up give two hex digits
        // instead of a negative number. "hi" becomes "6869".
        for (unsigned char c : v.string()) {
          body += verb == 'x' ? fmt::format("{:02x}", c) : fmt::format("{:02X}", c);
        }
        pad(body, directive, false, out);
        return;
      }
      bad();
      return;
    case 't':
      if (k == Kind::Bool) {
        pad(v.boolean() ? "true" : "false", directive, false, out);
        return;
      }
      bad();
      return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (k == Kind::Float) {
        formatFloat(v.floating(), verb, directive, out);
        return;
      }
      bad();
      return;
    default:
      bad();
  }
}

}  // namespace

// argi is the next unused argument. Widths and precisions written as '*' draw from the same
// sequence as the verbs, so "%*d" uses two arguments, the width first.
void Sprintf(std::string_view format, std::span<const Value> args, std::string& out) {
  std::size_t argi = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Directive directive;
    // Flags may come in any order and may repeat. A '0' here is taken as a flag, so "%05d" reads
    // as zero plus width 5.
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '-') {
        directive.minus = true;
      } else if (c == '+') {
        directive.plus = true;
      } else if (c == '#') {
        directive.sharp = true;
      } else if (c == ' ') {
        directive.space = true;
      } else if (c == '0') {
        directive.zero = true;
      } else {
        break;
      }
    }
    // A width or precision, from the format or from an argument ('*'). Numbers
    // of a million and more are refused, so that a format cannot ask for gigabytes;
    // a written one that long ends the directive (the rest reads as no verb).
    auto tooLarge = [](std::int64_t n) { return !(-kMaxWidth < n && n < kMaxWidth); };
    // Uses up an argument even when it is unsuitable or absent, so later verbs keep their places.
    // argi can therefore pass args.size(), which is why the tests below use >= and <.
    auto fromArgument = [&](std::string_view bad) -> std::optional<int> {
      ++i;
      std::optional<int> n;
      if (argi < args.size()) {
        const Value& arg = args[argi];
        if (arg.kind() == Kind::Int && !tooLarge(arg.integer())) n = int(arg.integer());
        if (arg.kind() == Kind::Uint && arg.unsignedInteger() < std::uint64_t(kMaxWidth))
          n = int(arg.unsignedInteger());
      }
      if (!n) out += bad;
      ++argi;
      return n;
    };
    // Gives -1 when there are no digits. The size test comes before each further digit, so n
    // cannot overflow; on refusal i jumps to the end, which makes the caller report a missing verb
    // and stop.
    auto written = [&]() -> std::optional<int> {
      std::int64_t n = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        if (tooLarge(n)) {
          i = format.size();
          return std::nullopt;
        }
        n = (n < 0 ? 0 : n * 10) + (format[i] - '0');
        ++i;
      }
      return int(n);
    };
    if (i < format.size() && format[i] == '*') {
      if (auto n = fromArgument("%!(BADWIDTH)")) {
        // A negative width from an argument means left alignment: -8 acts as the minus flag with
        // width 8.
        directive.width = *n < 0 ? -*n : *n;
        if (*n < 0) directive.minus = true;
      }
    } else if (auto n = written()) {
      directive.width = *n;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        // A negative precision from an argument means none.
        if (auto n = fromArgument("%!(BADPREC)")) directive.precision = *n < 0 ? -1 : *n;
      } else if (auto n = written()) {
        // A dot without digits means precision 0, so "%.f" prints no decimals.
        directive.precision = *n < 0 ? 0 : *n;
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    // "%%" uses no argument, so it is handled before the check for a missing one.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (argi >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    formatOne(args[argi++], verb, directive, out);
  }
  // Arguments no directive used are listed at the end, so a format with too few verbs shows in the
  // output.
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t a = argi; a < args.size(); ++a) {
      if (a > argi) out += ", ";
      out += args[a].kind() == Kind::Nil ? "<nil>" : typeAndValue(args[a]);
    }
    out += ")";
  }
}

// With ln, a space goes between all operands and a newline ends the line. Without it, a space goes
// only between two operands that are both not strings: 1, 2, "a", 3 gives "1 2a3".
void Sprint(std::span<const Value> args, bool ln, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool space = ln ? i > 0 : i > 0 && !isString(args[i].kind()) && !isString(args[i - 1].kind());
    if (space) out.push_back(' ');
    PrintValue(args[i], out);
  }
  if (ln) out.push_back('\n');
}

// Nil can be compared with any kind and equals only Nil. Numbers of different kinds compare by
// value, so Int 1 equals Uint 1. The error string is written only when the result is nullopt.
std::optional<bool> Equal(const Value& a, const Value& b, std::string& error) {
  Kind x = a.kind(), y = b.kind();
  if (x == Kind::Nil || y == Kind::Nil) return x == y;
  if (isNumber(x) && isNumber(y)) return compareNumbers(a, b) == 0;
  if (isString(x) && isString(y)) return a.string() == b.string();
  if (x == Kind::Bool && y == Kind::Bool) return a.boolean() == b.boolean();
  if (x == Kind::Time && y == Kind::Time) return a.timeNanos() == b.timeNanos();
  // Two lists, maps or records get their own message, since their types do match and
  // "incompatible" would mislead.
  if (x == y && (x == Kind::List || x == Kind::Map || x == Kind::Record)) {
    error = "non-comparable type " + a.TypeName();
    return std::nullopt;
  }
  error = incompatible(a, b);
  return std::nullopt;
}

// Orders numbers, strings and times only; strings go by byte value, so "Z" comes before "a". Two
// bools, which Equal accepts, are an error here.
std::optional<bool> Less(const Value& a, const Value& b, std::string& error) {
  Kind x = a.kind(), y = b.kind();
  if (isNumber(x) && isNumber(y)) return compareNumbers(a, b) < 0;
  if (isString(x) && isString(y)) return a.string() < b.string();
  if (x == Kind::Time && y == Kind::Time) return a.timeNanos() < b.timeNanos();
  if (x == y || (isNumber(x) && isNumber(y))) {
    error = "invalid type for comparison: " + a.TypeName();
    return std::nullopt;
  }
  error = incompatible(a, b);
  return std::nullopt;
}

}  // namespace zeltra::html::detail
