/*
 * Turns template values into text and escapes that text for the spot in the page where it lands.
 * EmitValue is the centre: it takes the value's text from Stringify, or a script literal from
 * appendJSON, then runs the content escaper for URLs, script, style or attribute names, and
 * htmlEscape last. That order matters because a browser undoes the HTML entities of an attribute
 * before it reads the value as a URL, script or style. Content that can't be made to fit is
 * replaced by a fixed marker instead. The HTML and script escapers share one loop, driven by
 * replacement tables and matching flag arrays built at compile time.
 */
#include "detail/escape.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace zeltra::html::detail {
namespace {

// Stands in for a refused attribute name or CSS value and for an empty unquoted attribute value.
// It is made of letters alone, so no table here alters it.
constexpr std::string_view kFailsafe = "ZgotmplZ";
// Replaces a URL whose scheme is refused. The leading "#" makes it a link within the page, and
// urlProcess keeps "#" when normalising, so the marker comes out whole.
constexpr std::string_view kURLFailsafe = "#ZgotmplZ";

// A table from byte to its replacement; empty means "keep".
using Table = std::array<std::string_view, 256>;

// Both quotes are replaced, so one table serves element text as well as double- and single-quoted
// attribute values. A NUL byte becomes U+FFFD, written here as its three UTF-8 bytes.
constexpr Table htmlTable() {
  Table t{};
  t[0] = "\xEF\xBF\xBD";
  t['"'] = "&#34;";
  t['&'] = "&amp;";
  t['\''] = "&#39;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  return t;
}

// An unquoted value ends at white space or ">", so white space is replaced on top of what
// htmlTable covers: "a b" becomes "a&#32;b".
constexpr Table noSpaceTable() {
  Table t = htmlTable();
  t['\t'] = "&#9;";
  t['\n'] = "&#10;";
  t['\v'] = "&#11;";
  t['\f'] = "&#12;";
  t['\r'] = "&#13;";
  t[' '] = "&#32;";
  t['='] = "&#61;";
  t['`'] = "&#96;";
  return t;
}

constexpr Table jsStringTable(bool templateLiteral, bool regexp) {
  Table t{};
  constexpr std::string_view kControl[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\u0008", "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int i = 0; i < 32; ++i) t[i] = kControl[i];
  t['"'] = "\\u0022";
  t['&'] = "\\u0026";
  t['\''] = "\\u0027";
  t['+'] = "\\u002b";
  t['/'] = "\\/";
  t['<'] = "\\u003c";
  t['>'] = "\\u003e";
  t['\\'] = "\\\\";
  t['`'] = "\\u0060";
  t[0x7F] = "\\u007f";
  if (templateLiteral) {
    t['$'] = "\\u0024";
    t['{'] = "\\u007b";
    t['}'] = "\\u007d";
  }
  // Gives regular expression operators a backslash so that they match themselves: "a.b" becomes
  // "a\.b" and no longer matches "axb". The "/" that would end the literal is already covered by
  // the entries above.
  if (regexp) {
    t['$'] = "\\$";
    t['('] = "\\(";
    t[')'] = "\\)";
    t['*'] = "\\*";
    t['+'] = "\\u002b";
    t['-'] = "\\-";
    t['.'] = "\\.";
    t['?'] = "\\?";
    t['['] = "\\[";
    t[']'] = "\\]";
    t['^'] = "\\^";
    t['{'] = "\\{";
    t['|'] = "\\|";
    t['}'] = "\\}";
  }
  return t;
}

constexpr Table kHTML = htmlTable();
constexpr Table kNoSpace = noSpaceTable();
constexpr Table kJSString = jsStringTable(false, false);
constexpr Table kJSTemplate = jsStringTable(true, false);
constexpr Table kJSRegexp = jsStringTable(false, true);

// Which bytes a table replaces, for a fast scan over the ones it keeps.
using Flags = std::array<bool, 256>;

// A flag is set exactly where the table has a replacement, plus 0xE2 for script. The table has no
// entry for 0xE2, so escapeRuns must handle that byte before it looks in the table.
constexpr Flags flagsOf(const Table& t, bool script) {
  Flags f{};
  for (int i = 0; i < 256; ++i) f[i] = !t[i].empty();
  if (script) f[0xE2] = true;  // may start U+2028 or U+2029
  return f;
}

// Writes `s` through `table`, copying runs of kept bytes in one piece. U+2028 and
// U+2029 end lines in script, so script tables replace them as well.
template <bool Script, class Sink>
void escapeRuns(std::string_view s, const Table& table, const Flags& flags, Sink& out) {
  // Throughout the loop, the bytes from `run` up to `p` are kept ones not yet written. For "a<b"
  // the sink gets "a", then "&lt;", then "b".
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  while (true) {
    while (p < end && !flags[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (Script && c == 0xE2) {
      // The length test comes first so that a sequence cut off at the end of `s` is not read past.
      // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9.
      if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
          (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
        out.Append(std::string_view(run, std::size_t(p - run)));
        out.Append(static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029");
        p += 3;
        run = p;
      } else {
        // Some other character that begins with 0xE2, such as the euro sign (E2 82 AC). Only `p`
        // moves on, so the byte stays in the run and is written with it.
        ++p;
      }
      continue;
    }
    out.Append(std::string_view(run, std::size_t(p - run)));
    out.Append(table[c]);
    ++p;
    run = p;
  }
  out.Append(std::string_view(run, std::size_t(end - run)));
}

constexpr Flags kHTMLFlags = flagsOf(kHTML, false);
constexpr Flags kNoSpaceFlags = flagsOf(kNoSpace, false);
constexpr Flags kJSStringFlags = flagsOf(kJSString, true);
constexpr Flags kJSTemplateFlags = flagsOf(kJSTemplate, true);
constexpr Flags kJSRegexpFlags = flagsOf(kJSRegexp, true);

// Finds the flags by the table's address, so `table` must be one of the constants above, not a
// copy. Whatever isn't matched by the first four tests gets the flags of kJSRegexp; a new table
// needs its own branch.
template <class Sink>
void escapeWith(std::string_view s, const Table& table, Sink& out, bool script = false) {
  if (&table == &kHTML) return escapeRuns<false>(s, table, kHTMLFlags, out);
  if (&table == &kNoSpace) return escapeRuns<false>(s, table, kNoSpaceFlags, out);
  if (&table == &kJSString) return escapeRuns<true>(s, table, kJSStringFlags, out);
  if (&table == &kJSTemplate) return escapeRuns<true>(s, table, kJSTemplateFlags, out);
  (void)script;
  return escapeRuns<true>(s, table, kJSRegexpFlags, out);
}

// The last step for a value. With HTMLEscape::None the text goes out untouched, so within <script>
// and <style> the content escaper alone has to keep the value from ending the element.
template <class Sink>
void htmlEscape(std::string_view s, HTMLEscape mode, Sink& out) {
  switch (mode) {
    case HTMLEscape::None:
      out.Append(s);
      return;
    case HTMLEscape::Text:
      escapeWith(s, kHTML, out);
      return;
    case HTMLEscape::NoSpace:
      // An empty unquoted value would let the next attribute become this one's value.
      if (s.empty()) {
        out.Append(kFailsafe);
        return;
      }
      escapeWith(s, kNoSpace, out);
      return;
  }
}

constexpr char kHex[] = "0123456789ABCDEF";

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-encodes what may not stand in a URL. Normalising keeps the reserved
// characters and valid escapes; a query part keeps only the unreserved ones.
void urlProcess(std::string_view s, bool normalize, std::string& out) {
  // Within the switch, `continue` means the byte was kept and goes to the next one, while `break`
  // falls through to the percent-encoding below. "a b" becomes "a%20b"; bytes above 0x7F are
  // encoded singly, so "é" becomes "%C3%A9".
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case '!':
      case '#':
      case '$':
      case '&':
      case '*':
      case '+':
      case ',':
      case '/':
      case ':':
      case ';':
      case '=':
      case '?':
      case '@':
      case '[':
      case ']':
        if (normalize) {
          out.push_back(c);
          continue;
        }
        break;
      case '-':
      case '.':
      case '_':
      case '~':
        out.push_back(c);
        continue;
      case '%':
        // An existing escape is kept only when two hex digits follow, so "%2F" is not encoded
        // twice while the "%" of "100%" becomes "%25". In a query part the "%" is always encoded:
        // there "%2F" is data and becomes "%252F".
        if (normalize && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
          out.push_back(c);
          continue;
        }
        break;
      default:
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
          out.push_back(c);
          continue;
        }
    }
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 15]);
  }
}

bool safeScheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  // A slash before the colon means there is no scheme, as in "/wiki/a:b".
  if (scheme.find('/') != std::string_view::npos) return true;  // the colon is in the path
  auto is = [&](std::string_view want) {
    if (scheme.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
      char c = scheme[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != want[i]) return false;
    }
    return true;
  };
  return is("http") || is("https") || is("mailto");
}

bool isCSSNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Only plain CSS tokens (keywords, numbers, colours, lists of them) may stand in
// style code.
bool safeCSSValue(std::string_view s) {
  std::string id;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      // These could end the declaration or the element, open a string, comment, block or function,
      // or begin an escape. "#fff" and "10px 2em" pass, while "rgb(1,2,3)" is refused for its
      // parenthesis.
      case '\0':
      case '"':
      case '\'':
      case '(':
      case ')':
      case '/':
      case ';':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '`':
      case '{':
      case '}':
      case '<':
      case '>':
      case '&':
      case ':':
        return false;
      case '-':
        // Two hyphens in a row are refused, so "a-b" passes and "-->" doesn't. The test on `i`
        // keeps the look back inside the string.
        if (i != 0 && s[i - 1] == '-') return false;
        id.push_back(c);
        break;
      default:
        // The cast matters where char is signed: without it each byte from 0x80 up would count as
        // negative and be refused as a control character.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        if (isCSSNameChar(c)) id.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
  }
  return id.find("expression") == std::string::npos && id.find("mozbinding") == std::string::npos;
}

// Writes characters that matter to CSS or HTML as hexadecimal escapes, so that the value stays
// inside the style string it is placed in.
void cssEscape(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    unsigned char u = static_cast<unsigned char>(c);
    bool escape = u < 0x20 || u == 0x7F;
    switch (c) {
      case '"':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '+':
      case '/':
      case ':':
      case ';':
      case '<':
      case '>':
      case '\\':
      case '{':
      case '}':
        escape = true;
        break;
      default:
        break;
    }
    if (!escape) {
      out.push_back(c);
      continue;
    }
    char buf[8];
    int n = std::snprintf(buf, sizeof buf, "\\%x", unsigned(u));
    out.append(buf, std::size_t(n));
    // A CSS escape runs on over following hex digits and swallows one space after it. "<b"
    // therefore becomes "\3c b", since "\3cb" would be read as a single character, and a real
    // space after an escape needs a second one in front.
    if (i + 1 < s.size() && (isHex(s[i + 1]) || s[i + 1] == ' ')) out.push_back(' ');
  }
}

// Accepts a name only if its value is plain text, because the value that follows is escaped
// without knowing what the name turned out to be. An empty name is refused too.
bool attrNameSafe(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  std::string lower(s);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  std::string_view n = lower;
  // The prefix is dropped before the checks, so "data-href" is refused like "href" while "data-id"
  // passes as "id".
  if (n.starts_with("data-")) n.remove_prefix(5);
  // Names whose values are script, style or URLs would escape their own escaping.
  static constexpr std::string_view kURLish[] = {
      "action",     "archive", "background", "cite",     "classid",  "codebase", "data",
      "formaction", "href",    "icon",       "longdesc", "manifest", "poster",   "profile",
      "src",        "srcset",  "usemap",     "xmlns",    "style"};
  for (auto u : kURLish) {
    if (n == u) return false;
  }
  // Catches whole families by pattern: event handlers by their "on" prefix, and anything that
  // looks like a URL by a part of its name, such as "imgsrc" or "baseurl". Harmless names that
  // begin with "on" are refused as well.
  return !n.starts_with("on") && n.find("src") == std::string_view::npos &&
         n.find("uri") == std::string_view::npos && n.find("url") == std::string_view::npos;
}

// The longest 64-bit number takes 20 characters with its sign, so the buffer can't overflow.
// std::to_chars writes no terminator; the end comes from `r.ptr`.
void appendInt(std::int64_t i, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}
void appendUint(std::uint64_t u, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

// Go's %v of a float64: shortest digits, exponent form below 1e-4 and from 1e21.
void appendFloat(double f, std::string& out) {
  if (std::isnan(f)) {
    out += "NaN";
    return;
  }
  if (std::isinf(f)) {
    out += f > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[64];
  double a = std::fabs(f);
  // Zero is left out explicitly, as it would otherwise count as below 1e-4. So 0.0001 prints as
  // "0.0001", 0.00001 as "1e-05" and 1e21 as "1e+21".
  bool exponent = a != 0 && (a < 1e-4 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, f,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// A moment split into UTC calendar parts; `nanos` is what is left below the second, from 0 to
// 999999999.
struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  std::int64_t nanos;
};

Civil civil(std::int64_t nanosSinceEpoch) {
  using namespace std::chrono;
  // Reckoned in whole seconds and the nanoseconds after them: the day of the earliest
  // times begins before the earliest time that nanoseconds can hold.
  std::int64_t ns = nanosSinceEpoch % 1000000000;
  std::int64_t whole = nanosSinceEpoch / 1000000000;
  // Division rounds towards zero, so a time before 1970 leaves a negative rest; one second is
  // borrowed to make it positive. For -1 this gives second -1 and 999999999 ns, which is
  // 23:59:59.999999999 on 31 December 1969.
  if (ns < 0) ns += 1000000000, --whole;
  sys_seconds t{seconds(whole)};
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto rest = t - day;
  auto h = duration_cast<hours>(rest);
  auto m = duration_cast<minutes>(rest - h);
  auto s = duration_cast<seconds>(rest - h - m);
  return {int(ymd.year()),
          unsigned(ymd.month()),
          unsigned(ymd.day()),
          unsigned(h.count()),
          unsigned(m.count()),
          unsigned(s.count()),
          ns};
}

void printDateTime(std::int64_t nanos, char dateTimeSep, std::string& out) {
  Civil c = civil(nanos);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u%c%02u:%02u:%02u", c.year, c.month, c.day,
                        dateTimeSep, c.hour, c.minute, c.second);
  out.append(buf, std::size_t(n));
  // The fraction is printed with nine digits and its trailing zeros are then cut: 500000000 gives
  // ".5". As the value isn't zero, at least one digit remains; a whole second gets no fraction.
  if (c.nanos != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(c.nanos));
    while (n > 1 && buf[n - 1] == '0') --n;
    out.append(buf, std::size_t(n));
  }
}

// What PrintValue's element callback needs. The callback captures nothing, so its state travels
// through the void pointer given to forEach.
struct PrintContext {
  std::string* out;
  bool plus;
  bool first;
  bool map;
};

// The JSON form of a value, safe inside script: every <, >, &, quote and line
// break in strings is a \u escape.
void appendJSON(const Value& v, std::string& out);

// The same arrangement for appendJSON; `object` says whether keys are written.
struct JSONContext {
  std::string* out;
  bool first;
  bool object;
};

void appendJSONString(std::string_view s, std::string& out) {
  out.push_back('"');
  StringSink sink{out};
  escapeWith(s, kJSString, sink, true);
  out.push_back('"');
}

void appendJSON(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Nil:
      out += "null";
      return;
    case Kind::Bool:
      out += v.boolean() ? "true" : "false";
      return;
    case Kind::Int:
      appendInt(v.integer(), out);
      return;
    case Kind::Uint:
      appendUint(v.unsignedInteger(), out);
      return;
    case Kind::Float:
      // JSON has no way to write NaN or an infinity, so they become null.
      if (!std::isfinite(v.floating())) {
        out += "null";
        return;
      }
      appendFloat(v.floating(), out);
      return;
    case Kind::String:
    case Kind::TrustedURL:
      appendJSONString(v.string(), out);
      return;
    case Kind::Time: {
      std::string text;
      // Written with "T" and a closing "Z", as in "1970-01-01T00:00:01.5Z", a form that script
      // date parsing accepts, unlike the one PrintTime gives.
      printDateTime(v.timeNanos(), 'T', text);
      text += 'Z';
      appendJSONString(text, out);
      return;
    }
    case Kind::List:
    case Kind::Map: {
      bool object = v.kind() == Kind::Map;
      out.push_back(object ? '{' : '[');
      JSONContext ctx{&out, true, object};
      v.ops()->forEach(v.object(), &ctx, [](void* p, const Value& key, const Value& elem) {
        auto& c = *static_cast<JSONContext*>(p);
        if (!c.first) c.out->push_back(',');
        c.first = false;
        if (c.object) {
          // Object keys must be strings, so a key of another kind is printed first: the integer 1
          // becomes "1" in quotes, and nil the empty string. `k` has to outlive the view that
          // Stringify may return into it.
          std::string k;
          appendJSONString(Stringify(key, k), *c.out);
          c.out->push_back(':');
        }
        Value e = elem;
        appendJSON(e, *c.out);
        return true;
      });
      out.push_back(object ? '}' : ']');
      return;
    }
    case Kind::Record: {
      out.push_back('{');
      bool first = true;
      for (const FieldEntry& f : v.ops()->fields) {
        // Entries without a getter are skipped before `first` is touched, so they leave no stray
        // comma.
        if (!f.get) continue;
        if (!first) out.push_back(',');
        first = false;
        appendJSONString(f.name, out);
        out.push_back(':');
        Value field = f.get(v.object());
        field.shareOwner(v.owner());
        appendJSON(field, out);
      }
      out.push_back('}');
      return;
    }
  }
}

bool isJSIdentPart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

}  // namespace

void PrintTime(std::int64_t nanos, std::string& out) {
  printDateTime(nanos, ' ', out);
  out += " +0000 UTC";
}

void QuoteString(std::string_view s, std::string& out) {
  out.push_back('"');
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        // Control bytes without a short form get two hex digits, such as "\x01". Bytes from 0x80
        // up are copied, which leaves UTF-8 text readable.
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          out.push_back("0123456789abcdef"[u >> 4]);
          out.push_back("0123456789abcdef"[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Recurses through lists, maps and records and hands `plus` down, so nested records are named too.
// A list prints as "[1 2]", a map as "map[a:1 b:2]", and a record as "{Ann 3}", or with `plus` as
// "{Name:Ann Age:3}".
void PrintValue(const Value& v, std::string& out, bool plus) {
  switch (v.kind()) {
    case Kind::Nil:
      out += "<nil>";
      return;
    case Kind::Bool:
      out += v.boolean() ? "true" : "false";
      return;
    case Kind::Int:
      appendInt(v.integer(), out);
      return;
    case Kind::Uint:
      appendUint(v.unsignedInteger(), out);
      return;
    case Kind::Float:
      appendFloat(v.floating(), out);
      return;
    case Kind::String:
    case Kind::TrustedURL:
      out.append(v.string());
      return;
    case Kind::Time:
      PrintTime(v.timeNanos(), out);
      return;
    case Kind::List:
    case Kind::Map: {
      out += v.kind() == Kind::Map ? "map[" : "[";
      PrintContext ctx{&out, plus, true, v.kind() == Kind::Map};
      v.ops()->forEach(v.object(), &ctx, [](void* p, const Value& key, const Value& elem) {
        auto& c = *static_cast<PrintContext*>(p);
        if (!c.first) c.out->push_back(' ');
        c.first = false;
        if (c.map) {
          PrintValue(key, *c.out, c.plus);
          c.out->push_back(':');
        }
        PrintValue(elem, *c.out, c.plus);
        return true;
      });
      out += "]";
      return;
    }
    case Kind::Record: {
      out.push_back('{');
      bool first = true;
      for (const FieldEntry& f : v.ops()->fields) {
        if (!f.get) continue;
        if (!first) out.push_back(' ');
        first = false;
        if (plus) {
          out.append(f.name);
          out.push_back(':');
        }
        Value field = f.get(v.object());
        field.shareOwner(v.owner());
        PrintValue(field, out, plus);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string_view Stringify(const Value& v, std::string& buf) {
  // For strings `buf` is left alone and may still hold older text, so callers must use the
  // returned view. That view lasts only as long as `v` or `buf`, whichever it points into.
  if (v.kind() == Kind::String || v.kind() == Kind::TrustedURL) return v.string();
  buf.clear();
  // A missing value prints as nothing in a page rather than Go's "<nil>".
  if (v.kind() != Kind::Nil) PrintValue(v, buf);
  return buf;
}

// Bytes that stand unchanged in every URL part and every HTML context.
constexpr Flags urlPlainFlags() {
  Flags f{};
  for (int i = 0; i < 256; ++i) {
    bool plain = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || (i >= '0' && i <= '9') ||
                 i == '-' || i == '.' || i == '_' || i == '~';
    // Set for the bytes that are not plain, the same sense as the table flags: true means the byte
    // needs work.
    f[i] = !plain;
  }
  return f;
}
constexpr Flags kURLPlainFlags = urlPlainFlags();

bool urlPlain(std::string_view s) {
  for (char c : s) {
    if (kURLPlainFlags[static_cast<unsigned char>(c)]) return false;
  }
  // An empty string doesn't count as plain, so that it takes the long way to htmlEscape, which
  // puts the marker in an unquoted attribute.
  return !s.empty();
}

namespace {

// Numbers are the commonest values after strings: digits need no escaping in any of
// these contexts.
bool digitsPlain(ContentEscape content) {
  // Covers the minus sign as well as the digits. JSRegexp is out because its table puts a
  // backslash before "-", JSValue because EmitValue pads numbers with spaces there, and Omit
  // because nothing may be written.
  switch (content) {
    case ContentEscape::None:
    case ContentEscape::URLFilter:
    case ContentEscape::URLNormalize:
    case ContentEscape::URLQuery:
    case ContentEscape::JSString:
    case ContentEscape::JSTemplate:
    case ContentEscape::CSSValue:
    case ContentEscape::CSSString:
      return true;
    default:
      return false;
  }
}

bool plainText(Escaper esc) {
  return esc.content == ContentEscape::None && esc.html == HTMLEscape::Text;
}

// Formats into a local buffer, with no string in between; Output copies so short a piece before
// this returns.
template <class N>
void appendDigits(N n, Output& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.Append(std::string_view(buf, std::size_t(r.ptr - buf)));
}

}  // namespace

void AppendText(std::string_view s, Output& out) {
  escapeRuns<false>(s, kHTML, kHTMLFlags, out);
}

void AppendDigits(std::int64_t n, Output& out) {
  appendDigits(n, out);
}

void AppendDigits(std::uint64_t n, Output& out) {
  appendDigits(n, out);
}

// Lets a caller know ahead of the value which shortcuts hold, by the same two tests that EmitValue
// uses. Element text gives both bits, a URL query only the one for digits.
std::uint8_t PlainFor(Escaper esc) {
  return std::uint8_t((plainText(esc) ? kPlainInText : 0) |
                      (digitsPlain(esc.content) ? kPlainAsDigits : 0));
}

void EmitValue(const Value& v, Escaper esc, Output& out, Scratch& scratch) {
  // Stringify may return a view into scratch.a, so the escaped form is built in scratch.b; using
  // one buffer for both would overwrite the text while it is being read.
  std::string& tmp = scratch.b;
  // Shortcuts for the common cases. They write what the switch below would write, without the
  // intermediate buffers.
  if (v.kind() == Kind::String && plainText(esc)) {
    return AppendText(v.string(), out);
  }
  if (v.kind() == Kind::Int && digitsPlain(esc.content)) return AppendDigits(v.integer(), out);
  if (v.kind() == Kind::Uint && digitsPlain(esc.content)) {
    return AppendDigits(v.unsignedInteger(), out);
  }
  switch (esc.content) {
    case ContentEscape::Omit:
      return;
    case ContentEscape::None:
      htmlEscape(Stringify(v, scratch.a), esc.html, out);
      return;
    case ContentEscape::AttrName: {
      std::string_view s = Stringify(v, scratch.a);
      htmlEscape(attrNameSafe(s) ? s : kFailsafe, esc.html, out);
      return;
    }
    case ContentEscape::URLFilter:
    case ContentEscape::URLNormalize:
    case ContentEscape::URLQuery: {
      std::string_view s = Stringify(v, scratch.a);
      // Plain text holds no colon, so it can't carry a scheme, and neither HTML table replaces any
      // of its bytes. All three URL steps can be skipped.
      if (urlPlain(s)) {
        out.Append(s);
        return;
      }
      // The scheme is checked only at the start of a URL, where a value could choose it. A
      // TrustedURL skips this check but is still normalised and HTML-escaped like the others.
      if (esc.content == ContentEscape::URLFilter && v.kind() != Kind::TrustedURL &&
          !safeScheme(s)) {
        s = kURLFailsafe;
      }
      tmp.clear();
      urlProcess(s, esc.content != ContentEscape::URLQuery, tmp);
      // Normalising keeps "&" and "=", so this step still has work to do: "/a?x=1&y=2" becomes
      // "/a?x=1&amp;y=2" in a quoted attribute.
      htmlEscape(tmp, esc.html, out);
      return;
    }
    case ContentEscape::JSValue: {
      tmp.clear();
      appendJSON(v, tmp);
      // Keep a number or keyword from running into the identifier next to it.
      bool pad = !tmp.empty() && (isJSIdentPart(tmp.front()) || isJSIdentPart(tmp.back()));
      // For example 5 becomes " 5 ", so that "return" directly before it doesn't turn into
      // "return5". Strings, lists and objects begin and end with punctuation and need no padding.
      if (pad) {
        tmp.insert(tmp.begin(), ' ');
        tmp.push_back(' ');
      }
      htmlEscape(tmp, esc.html, out);
      return;
    }
    case ContentEscape::JSString:
    case ContentEscape::JSTemplate:
    case ContentEscape::JSRegexp: {
      std::string_view s = Stringify(v, scratch.a);
      const Table& table = esc.content == ContentEscape::JSString     ? kJSString
                           : esc.content == ContentEscape::JSTemplate ? kJSTemplate
                                                                      : kJSRegexp;
      if (esc.content == ContentEscape::JSRegexp && s.empty()) s = "(?:)";
      // Inside <script> no HTML step follows, so the text can go straight to the output without
      // passing through `tmp`.
      if (esc.html == HTMLEscape::None) {
        escapeWith(s, table, out, true);
        return;
      }
      tmp.clear();
      StringSink sink{tmp};
      escapeWith(s, table, sink, true);
      htmlEscape(tmp, esc.html, out);
      return;
    }
    case ContentEscape::CSSValue: {
      std::string_view s = Stringify(v, scratch.a);
      // A CSS value is taken whole or not at all: nothing in it is rewritten for CSS, and a
      // refused one is replaced by the marker.
      htmlEscape(safeCSSValue(s) ? s : kFailsafe, esc.html, out);
      return;
    }
    case ContentEscape::CSSString: {
      tmp.clear();
      cssEscape(Stringify(v, scratch.a), tmp);
      htmlEscape(tmp, esc.html, out);
      return;
    }
  }
}

}  // namespace zeltra::html::detail
