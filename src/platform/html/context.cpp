/*
 * Follows template text through HTML, script, style and URL syntax, so that the place of a value
 * printed after it is known. TransitionText takes a piece of text with the Context the piece
 * before it left, moves that Context and copies the text to out without HTML comments. What must
 * be remembered between pieces lives in the Context, so they have to come in source order.
 * Attribute values and raw-text content are split off first and go to the script, style or URL
 * scanner; the rest is read as markup. Join merges the contexts in which alternative branches end.
 */
#include "detail/context.hpp"

#include <algorithm>
#include <array>

namespace zeltra::html::detail {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Bytes from 0x80 up count as identifier characters, so a UTF-8 letter does not split a word. The
// cast matters where char is signed and such bytes are negative.
bool isJSIdent(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
// ASCII letters alone, whatever the locale, which is how HTML compares tag and attribute names.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowerString(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Element elementOf(std::string_view name) {
  if (equalFold(name, "script")) return Element::Script;
  if (equalFold(name, "style")) return Element::Style;
  if (equalFold(name, "textarea")) return Element::Textarea;
  if (equalFold(name, "title")) return Element::Title;
  return Element::None;
}

// The inverse of elementOf. Callers rule out None first, for which the name is empty.
std::string_view elementName(Element e) {
  switch (e) {
    case Element::Script:
      return "script";
    case Element::Style:
      return "style";
    case Element::Textarea:
      return "textarea";
    case Element::Title:
      return "title";
    case Element::None:
      break;
  }
  return "";
}

// Decides how the attribute's value will be read. Case is ignored and one prefix is dropped:
// "data-href" and "xlink:href" are both judged as "href", while "xmlns:x" is a URL by its prefix.
// The order of the tests matters for names that fit several: "onurlchange" is a script, because
// "on" is tried before the search for "url".
AttrKind attrKind(std::string_view rawName) {
  std::string name = lowerString(rawName);
  // A view into name, which must therefore live as long as n is used.
  std::string_view n = name;
  if (n.starts_with("data-")) {
    n.remove_prefix(5);
  } else if (auto colon = n.find(':'); colon != std::string_view::npos) {
    if (n.substr(0, colon) == "xmlns") return AttrKind::URL;
    n.remove_prefix(colon + 1);
  }
  static constexpr std::array<std::string_view, 18> kURLAttrs = {
      "action", "archive",    "background", "cite",   "classid",  "codebase",
      "data",   "formaction", "href",       "icon",   "longdesc", "manifest",
      "poster", "profile",    "src",        "srcset", "usemap",   "xmlns"};
  if (std::find(kURLAttrs.begin(), kURLAttrs.end(), n) != kURLAttrs.end()) return AttrKind::URL;
  if (n == "style") return AttrKind::Style;
  if (n.starts_with("on")) return AttrKind::Script;
  // A guess for attributes HTML does not define: "data-thumb-url" is read as a URL.
  if (n.find("src") != std::string_view::npos || n.find("uri") != std::string_view::npos ||
      n.find("url") != std::string_view::npos) {
    return AttrKind::URL;
  }
  return AttrKind::None;
}

State valueState(AttrKind kind) {
  switch (kind) {
    case AttrKind::Script:
      return State::JS;
    case AttrKind::Style:
      return State::CSS;
    case AttrKind::URL:
      return State::URL;
    case AttrKind::None:
      break;
  }
  return State::Attr;
}

// The context of an element's content once its start tag ends.
Context contentOf(Element e) {
  // Starts from a fresh Context, so nothing of the start tag's attributes reaches the content.
  Context c;
  c.element = e;
  switch (e) {
    case Element::Script:
      c.state = State::JS;
      break;
    case Element::Style:
      c.state = State::CSS;
      break;
    case Element::Textarea:
    case Element::Title:
      c.state = State::RCDATA;
      break;
    case Element::None:
      c.state = State::Text;
      break;
  }
  return c;
}

// Words after which an expression starts, so that a slash opens a regexp: "return /x/" against "a
// / b".
bool isRegexpKeyword(std::string_view word) {
  static constexpr std::array<std::string_view, 14> kWords = {
      "break", "case",       "continue", "delete", "do",  "else",   "finally",
      "in",    "instanceof", "return",   "throw",  "try", "typeof", "void"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

// Script content: strings, comments, regular expressions, and what a "/" means.
bool transitionJS(Context& c, std::string_view s, std::string& error) {
  std::size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    switch (c.state) {
      case State::JS:
        if (isSpace(ch)) {
          ++i;
        } else if (ch == '"') {
          c.state = State::JSDqStr;
          ++i;
        } else if (ch == '\'') {
          c.state = State::JSSqStr;
          ++i;
        } else if (ch == '`') {
          c.state = State::JSTmplLit;
          ++i;
        } else if (ch == '/') {
          char nextCh = i + 1 < s.size() ? s[i + 1] : '\0';
          if (nextCh == '/') {
            c.state = State::JSLineCmt;
            i += 2;
          } else if (nextCh == '*') {
            c.state = State::JSBlockCmt;
            i += 2;
          } else if (c.jsCtx == JSCtx::Regexp) {
            c.state = State::JSRegexp;
            ++i;
          } else if (c.jsCtx == JSCtx::DivOp) {
            // The division wants an operand next, so a second slash after it would open a regexp.
            c.jsCtx = JSCtx::Regexp;
            ++i;
          } else {
            // Join leaves jsCtx unknown when branches disagree. Guessing could take code for a
            // regexp or the reverse, and later values would get the wrong escaper.
            error = "'/' could start a division or regexp: " + std::string(s.substr(i, 32));
            return false;
          }
        } else if (isJSIdent(ch)) {
          std::size_t j = i;
          while (j < s.size() && isJSIdent(s[j])) ++j;
          // The whole word is taken before it is judged, so "index" is not mistaken for "in".
          c.jsCtx = isRegexpKeyword(s.substr(i, j - i)) ? JSCtx::Regexp : JSCtx::DivOp;
          i = j;
        } else if (ch == '{' && !c.jsBraceDepth.empty()) {
          // jsBraceDepth has one entry for each open "${", counting the plain braces open inside
          // it. In "${ {a:1}.a }" the entry goes 0, 1, 0, and the last "}" finds 0 and ends the
          // substitution. Outside a substitution the stack is empty and braces are not counted.
          ++c.jsBraceDepth.back();
          c.jsCtx = JSCtx::Regexp;
          ++i;
        } else if (ch == '}' && !c.jsBraceDepth.empty() && c.jsBraceDepth.back() == 0) {
          // The end of a substitution: back in the template literal's text.
          c.jsBraceDepth.pop_back();
          c.state = State::JSTmplLit;
          ++i;
        } else if (ch == ')' || ch == ']' || ch == '}') {
          if (ch == '}' && !c.jsBraceDepth.empty()) --c.jsBraceDepth.back();
          // "}" mostly ends a block, after which a regexp may start; "a = {}/x/" is rare.
          c.jsCtx = ch == '}' ? JSCtx::Regexp : JSCtx::DivOp;
          ++i;
        } else if ((ch == '+' || ch == '-') && i + 1 < s.size() && s[i + 1] == ch) {
          // After "++" or "--" a slash divides, as in "i++ / 2"; after a single sign an operand
          // follows, and a slash would open a regexp.
          c.jsCtx = JSCtx::DivOp;
          i += 2;
        } else {
          c.jsCtx = JSCtx::Regexp;
          ++i;
        }
        break;
      case State::JSTmplLit:
        if (ch == '\\') {
          c.jsTmplDollar = false;
          i += 2;
        } else if (ch == '`') {
          c.jsTmplDollar = false;
          c.state = State::JS;
          c.jsCtx = JSCtx::DivOp;
          ++i;
        } else if (ch == '{' && c.jsTmplDollar) {
          // "${" starts a substitution, which is script code up to its "}".
          c.jsTmplDollar = false;
          // A new entry instead of a reset, since a literal inside a substitution may hold
          // substitutions of its own.
          c.jsBraceDepth.push_back(0);
          c.state = State::JS;
          c.jsCtx = JSCtx::Regexp;
          ++i;
        } else {
          // Kept in the Context because "$" may end one piece of text and "{" begin the next. In
          // "$${" the second "$" sets it again, so the brace still opens a substitution.
          c.jsTmplDollar = ch == '$';
          ++i;
        }
        break;
      case State::JSDqStr:
      case State::JSSqStr: {
        char quote = c.state == State::JSDqStr ? '"' : '\'';
        if (ch == '\\') {
          i += 2;
        } else {
          if (ch == quote) {
            c.state = State::JS;
            c.jsCtx = JSCtx::DivOp;
          }
          ++i;
        }
        break;
      }
      case State::JSRegexp: {
        bool inClass = false;
        while (i < s.size()) {
          char r = s[i];
          if (r == '\\') {
            i += 2;
            continue;
          }
          ++i;
          if (r == '[') inClass = true;
          if (r == ']') inClass = false;
          // In a character class a slash is an ordinary character: "/[/]/" ends at its third
          // slash.
          if (r == '/' && !inClass) {
            c.state = State::JS;
            c.jsCtx = JSCtx::DivOp;
            break;
          }
        }
        break;
      }
      case State::JSLineCmt: {
        std::size_t nl = s.find('\n', i);
        // The comment goes on past this text, and the state stays for what follows.
        if (nl == std::string_view::npos) return true;
        c.state = State::JS;
        i = nl + 1;
        break;
      }
      case State::JSBlockCmt: {
        std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return true;
        c.state = State::JS;
        i = end + 2;
        break;
      }
      default:
        return true;
    }
  }
  return true;
}

// Tracks strings and comments, the parts of a style where a value needs another escaper than in
// plain CSS. It has no failing case.
void transitionCSS(Context& c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    switch (c.state) {
      case State::CSS:
        if (ch == '"') {
          c.state = State::CSSDqStr;
        } else if (ch == '\'') {
          c.state = State::CSSSqStr;
        } else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::CSSCmt;
          ++i;
        }
        ++i;
        break;
      case State::CSSDqStr:
      case State::CSSSqStr:
        if (ch == '\\') {
          i += 2;
          break;
        }
        if (ch == (c.state == State::CSSDqStr ? '"' : '\'')) c.state = State::CSS;
        ++i;
        break;
      case State::CSSCmt: {
        std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return;
        c.state = State::CSS;
        i = end + 2;
        break;
      }
      default:
        return;
    }
  }
}

// Moves forward through the URL's parts and does not go back: "/p" gives PreQuery, "/p?x=" gives
// QueryOrFrag, and later text without "?" or "#" leaves that as it is. An unknown part becomes
// known again once one of the two appears.
void transitionURL(Context& c, std::string_view s) {
  if (s.find_first_of("?#") != std::string_view::npos) {
    c.urlPart = URLPart::QueryOrFrag;
    return;
  }
  // Leading spaces, or no text at all, leave the URL at its start, so a value that follows is
  // still treated as the beginning of the URL.
  bool blank = std::all_of(s.begin(), s.end(), isSpace);
  if (!blank && c.urlPart == URLPart::None) c.urlPart = URLPart::PreQuery;
}

// Content of an attribute value or a raw-text element, up to (not including) what
// ends it.
bool transitionContent(Context& c, std::string_view s, std::string& error) {
  // The caller has already cut s at the closing quote, space or end tag, so the scanners need not
  // know what encloses them. Plain attribute values and RCDATA have no inner syntax to follow.
  switch (c.state) {
    case State::URL:
      transitionURL(c, s);
      return true;
    case State::JS:
    case State::JSDqStr:
    case State::JSSqStr:
    case State::JSTmplLit:
    case State::JSRegexp:
    case State::JSLineCmt:
    case State::JSBlockCmt:
      return transitionJS(c, s, error);
    case State::CSS:
    case State::CSSDqStr:
    case State::CSSSqStr:
    case State::CSSCmt:
      transitionCSS(c, s);
      return true;
    default:
      return true;
  }
}

// Where "</name" closes a raw-text element in `s`, or npos.
std::size_t findEndTag(std::string_view s, std::string_view name) {
  // The name must end where it matches: "</scripts>" does not close a script, "</script >" does. A
  // match at the very end of s counts as well. Strings are not considered, since HTML ends the
  // element even inside one.
  for (std::size_t at = s.find("</"); at != std::string_view::npos; at = s.find("</", at + 1)) {
    std::string_view rest = s.substr(at + 2);
    if (rest.size() < name.size() || !equalFold(rest.substr(0, name.size()), name)) continue;
    if (rest.size() == name.size()) return at;
    char after = rest[name.size()];
    if (isSpace(after) || after == '/' || after == '>') return at;
  }
  return std::string_view::npos;
}

std::size_t nameEnd(std::string_view s, std::size_t from) {
  std::size_t i = from;
  while (i < s.size() && !isSpace(s[i]) && s[i] != '=' && s[i] != '>' && s[i] != '/') ++i;
  return i;
}

// Unlike nameEnd this does not stop at "=", which in HTML is part of a tag name.
std::size_t tagNameEnd(std::string_view s, std::size_t from) {
  std::size_t i = from;
  while (i < s.size() && !isSpace(s[i]) && s[i] != '>' && s[i] != '/') ++i;
  return i;
}

}  // namespace

std::string DescribeContext(const Context& c) {
  // Indexed by the numeric value of State, so the entries must stay in the order of that enum, one
  // for each state.
  static constexpr const char* kStates[] = {"text",
                                            "RCDATA",
                                            "tag",
                                            "attribute name",
                                            "after attribute name",
                                            "before attribute value",
                                            "attribute value",
                                            "URL",
                                            "script",
                                            "script string",
                                            "script string",
                                            "script template literal",
                                            "script regexp",
                                            "script comment",
                                            "script comment",
                                            "style",
                                            "style string",
                                            "style string",
                                            "style comment",
                                            "HTML comment"};
  std::string out = kStates[static_cast<int>(c.state)];
  if (c.element != Element::None) out += " in <" + std::string(elementName(c.element)) + ">";
  return out;
}

// One step per turn, until s is empty. For a link start with href="/p?x=" cut before the closing
// quote, the states are Text, Tag, AttrName, AfterName, BeforeValue and URL with delimiter Double,
// and urlPart ends as QueryOrFrag. On false, error is set and out holds just the part read so far.
bool TransitionText(Context& c, std::string_view s, std::string& out, std::string& error) {
  while (!s.empty()) {
    // Inside an attribute value: find what ends it, then read the content.
    if (c.delim != Delim::None) {
      std::size_t end = std::string_view::npos;
      if (c.delim == Delim::Double) end = s.find('"');
      if (c.delim == Delim::Single) end = s.find('\'');
      if (c.delim == Delim::Space) {
        end = std::find_if(s.begin(), s.end(), [](char ch) { return isSpace(ch) || ch == '>'; }) -
              s.begin();
        if (end == s.size()) end = std::string_view::npos;
      }
      std::string_view content = s.substr(0, end);
      if (!transitionContent(c, content, error)) return false;
      out.append(content);
      // The value goes on after this text, so delimiter and state are kept for the next node.
      if (end == std::string_view::npos) return true;
      Element element = c.element;
      bool quoted = c.delim != Delim::Space;
      // The value's state is dropped, but the element is carried over: a script tag with a src
      // attribute must still lead to script content at its ">".
      c = Context{};
      c.state = State::Tag;
      c.element = element;
      // A closing quote belongs to the value and is consumed. The space or ">" that ends an
      // unquoted one is left for the Tag state, which needs to see it.
      if (quoted) {
        out.push_back(s[end]);
        ++end;
      }
      s.remove_prefix(end);
      continue;
    }
    // Inside a raw-text element: only its end tag ends it.
    if (c.element != Element::None && c.state != State::Tag && c.state != State::AttrName &&
        c.state != State::AfterName && c.state != State::BeforeValue) {
      std::size_t end = findEndTag(s, elementName(c.element));
      std::string_view content = s.substr(0, end);
      if (!transitionContent(c, content, error)) return false;
      out.append(content);
      if (end == std::string_view::npos) return true;
      // Back to text with the end tag still in s: the Text case copies it and reads it like other
      // end tags.
      c = Context{};
      s.remove_prefix(end);
      continue;
    }
    switch (c.state) {
      case State::Text: {
        std::size_t lt = s.find('<');
        if (lt == std::string_view::npos) {
          out.append(s);
          return true;
        }
        out.append(s.substr(0, lt));
        s.remove_prefix(lt);
        // Nothing is appended from here to the closing "-->", so "a<!-- n -->b" comes out as "ab".
        if (s.starts_with("<!--")) {
          c.state = State::HTMLCmt;
          s.remove_prefix(4);
        } else if (s.size() > 2 && s[1] == '/' && isLetter(s[2])) {
          std::size_t end = tagNameEnd(s, 2);
          out.append(s.substr(0, end));
          s.remove_prefix(end);
          // An end tag has no element, so its ">" leads back to plain text.
          c = Context{};
          c.state = State::Tag;
        } else if (s.size() > 1 && isLetter(s[1])) {
          std::size_t end = tagNameEnd(s, 1);
          // The name without its "<": for a script tag end is 7, and the six characters from 1 are
          // "script".
          Element e = elementOf(s.substr(1, end - 1));
          out.append(s.substr(0, end));
          s.remove_prefix(end);
          c = Context{};
          c.state = State::Tag;
          c.element = e;
        } else {
          // A "<" that starts no tag, as in "1 < 2" or before "!DOCTYPE", is ordinary text. Taking
          // it alone makes sure the loop moves on.
          out.push_back('<');
          s.remove_prefix(1);
        }
        break;
      }
      case State::HTMLCmt: {
        std::size_t end = s.find("-->");
        if (end == std::string_view::npos) return true;
        s.remove_prefix(end + 3);
        c.state = State::Text;
        break;
      }
      case State::Tag: {
        if (isSpace(s[0]) || s[0] == '/') {
          out.push_back(s[0]);
          s.remove_prefix(1);
          break;
        }
        if (s[0] == '>') {
          out.push_back('>');
          s.remove_prefix(1);
          c = contentOf(c.element);
          break;
        }
        // The search starts at 1, so at least one character is taken even if it is "=", and the
        // loop cannot stand still.
        std::size_t end = nameEnd(s, 1);
        c.attr = attrKind(s.substr(0, end));
        c.state = State::AttrName;
        out.append(s.substr(0, end));
        s.remove_prefix(end);
        break;
      }
      case State::AttrName: {
        std::size_t end = nameEnd(s, 0);
        if (c.nameFromValue && end > 0) {
          error = "an attribute name that begins with a value cannot go on in the template";
          return false;
        }
        c.nameFromValue = false;
        out.append(s.substr(0, end));
        s.remove_prefix(end);
        // If the text stops right after the name, the state stays AttrName, since the name may not
        // be complete; a value there is refused by the compiler.
        if (!s.empty()) c.state = State::AfterName;
        break;
      }
      case State::AfterName:
        if (isSpace(s[0])) {
          out.push_back(s[0]);
          s.remove_prefix(1);
        } else if (s[0] == '=') {
          out.push_back('=');
          s.remove_prefix(1);
          c.state = State::BeforeValue;
        } else {
          // Nothing is consumed: the character begins another attribute or ends the tag, and the
          // Tag case reads it.
          c.state = State::Tag;
          c.attr = AttrKind::None;
        }
        break;
      case State::BeforeValue: {
        if (isSpace(s[0])) {
          out.push_back(s[0]);
          s.remove_prefix(1);
          break;
        }
        // Without a quote nothing is consumed either. Right before a ">" this gives an empty
        // unquoted value, which the next turn ends at once.
        Delim d = Delim::Space;
        if (s[0] == '"' || s[0] == '\'') {
          d = s[0] == '"' ? Delim::Double : Delim::Single;
          out.push_back(s[0]);
          s.remove_prefix(1);
        }
        c.state = valueState(c.attr);
        c.delim = d;
        c.urlPart = URLPart::None;
        c.jsCtx = JSCtx::Regexp;
        break;
      }
      default:
        error = "unexpected text in " + DescribeContext(c);
        return false;
    }
  }
  return true;
}

namespace {

// Go's nudge: where a context that waits for something goes once text arrives.
Context nudge(Context c) {
  switch (c.state) {
    case State::Tag:
    case State::AfterName:
      c.state = State::AttrName;
      c.attr = AttrKind::None;
      break;
    case State::BeforeValue:
      c.state = valueState(c.attr);
      c.delim = Delim::Space;
      c.urlPart = URLPart::None;
      c.jsCtx = JSCtx::Regexp;
      break;
    default:
      break;
  }
  return c;
}

}  // namespace

// Gives the one context that code after two branches can rely on, or false if there is none. A
// difference in urlPart alone, or in jsCtx alone, is allowed and recorded as Unknown; it becomes
// an error later if a value or a slash depends on it. When both differ, neither of these tests
// passes.
bool Join(const Context& a, const Context& b, Context& joined) {
  if (a == b) {
    joined = a;
    return true;
  }
  Context x = a;
  x.urlPart = b.urlPart;
  if (x == b) {
    joined = a;
    joined.urlPart = URLPart::Unknown;
    return true;
  }
  x = a;
  x.jsCtx = b.jsCtx;
  if (x == b) {
    joined = a;
    joined.jsCtx = JSCtx::Unknown;
    return true;
  }
  // Lets an optional attribute through: if one branch adds " checked" inside a tag and the other
  // adds nothing, they end in AttrName and Tag, and nudging the second gives AttrName too. With "
  // href" it fails, since the attribute kinds differ.
  Context na = nudge(a);
  Context nb = nudge(b);
  if (na == nb) {
    joined = na;
    return true;
  }
  return false;
}

}  // namespace zeltra::html::detail
