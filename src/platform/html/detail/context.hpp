// The HTML context at a point of a template's text, and how text moves it. Only the
// template's own text moves the context; values inserted by actions never do.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeltra::html::detail {

enum class State : std::uint8_t {
  Text,         // element text
  RCDATA,       // inside <title> or <textarea>
  Tag,          // inside a tag, before an attribute name
  AttrName,     // inside an attribute name
  AfterName,    // after an attribute name, before "="
  BeforeValue,  // after "=", before the value
  Attr,         // inside a plain attribute value
  URL,          // inside a URL attribute value
  JS,           // script code (<script> or on* attribute)
  JSDqStr,
  JSSqStr,
  JSTmplLit,
  JSRegexp,
  JSLineCmt,
  JSBlockCmt,
  CSS,  // style code (<style> or style attribute)
  CSSDqStr,
  CSSSqStr,
  CSSCmt,
  HTMLCmt,  // inside <!-- -->
};

// What ends the current attribute value.
enum class Delim : std::uint8_t { None, Double, Single, Space };

enum class URLPart : std::uint8_t { None, PreQuery, QueryOrFrag, Unknown };

// Whether a "/" in script code starts a regular expression or divides.
enum class JSCtx : std::uint8_t { Regexp, DivOp, Unknown };

// The kind of the attribute being read.
enum class AttrKind : std::uint8_t { None, Script, Style, URL };

// Elements whose content is not plain element text.
enum class Element : std::uint8_t { None, Script, Style, Textarea, Title };

struct Context {
  State state = State::Text;
  Delim delim = Delim::None;
  URLPart urlPart = URLPart::None;
  JSCtx jsCtx = JSCtx::Regexp;
  AttrKind attr = AttrKind::None;
  Element element = Element::None;
  // The attribute name being read began with a value: its kind is unknown, so the
  // template's own text may not go on with the name.
  bool nameFromValue = false;
  // Inside a template literal's ${...} (script code): for each enclosing "${", how
  // many "{" are open in it, so that its own "}" is told from theirs. Empty
  // outside any substitution.
  std::vector<std::uint32_t> jsBraceDepth;
  // The template literal's text read so far ends in "$": a "{" that the next text
  // starts with opens a substitution.
  bool jsTmplDollar = false;

  auto operator<=>(const Context&) const = default;
};

std::string DescribeContext(const Context& c);

// Moves `c` across `text`, appending to `out` what the template writes of it (HTML
// comments are left out). On a text whose context can't be told, returns false
// with `error` set.
bool TransitionText(Context& c, std::string_view text, std::string& out, std::string& error);

// The context two branches meet in, or false when they can't meet.
bool Join(const Context& a, const Context& b, Context& joined);

}  // namespace zeltra::html::detail
