/*
 * Turns template source into named trees of nodes. The Lexer first cuts the whole text into
 * tokens, resolving trim markers and dropping comments; the Parser then reads the tokens by
 * recursive descent, with one method per construct. Token texts are views into the source, which
 * must stay alive until parsing ends. Both stages report an error by throwing ParseError with file
 * and line, and Parse turns that into a result, replacing the caller's set of trees only when the
 * whole text was read without error.
 */
#include "detail/parse.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/unicode/utf8.hpp"

namespace zeltra::html::detail {
namespace {

constexpr std::string_view kLeft = "{{";
constexpr std::string_view kRight = "}}";

// White space inside an action is a token of its own because it separates operands: ".a .b" is two
// of them, ".a.b" is one with a chain. Each keyword has its own type, so the parser can switch on
// it without comparing text.
enum class Tok {
  Text,
  Left,
  Right,
  Space,
  Bool,
  Char,
  Number,
  String,
  RawString,
  Identifier,
  Field,
  Variable,
  Dot,
  Pipe,
  Declare,
  Assign,
  LeftParen,
  RightParen,
  Comma,
  Nil,
  Block,
  Break,
  Continue,
  Define,
  Else,
  End,
  If,
  Range,
  Template,
  With,
  Eof,
};

// The text is a view and owns nothing; whatever a node keeps has to be copied out of it. For
// strings and character constants it still includes the quotes and the raw escapes.
struct Token {
  Tok type;
  std::string_view text;
  int line;
};

// Names a token for error messages. Literal text is not quoted, as it can run over many lines.
std::string describe(const Token& t) {
  switch (t.type) {
    case Tok::Eof:
      return "end of file";
    case Tok::Right:
      return "\"}}\"";
    case Tok::Text:
      return "text";
    default:
      return "\"" + std::string(t.text) + "\"";
  }
}

// Thrown inside the parser; Parse turns it into an Error.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Bytes from 0x80 up count as letters, so names in any script are read without decoding UTF-8.
bool isAlnum(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int countLines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  return s;
}

// Splits the text into tokens, handling the trim markers and comments.
class Lexer {
 public:
  Lexer(std::string_view file, std::string_view src) : file_(file), src_(src) {}

  // Alternates between literal text and actions. trimNext carries the closing marker of one action
  // over to the text that follows it.
  std::vector<Token> Run() {
    bool trimNext = false;
    while (pos_ < src_.size()) {
      std::size_t open = src_.find(kLeft, pos_);
      std::string_view text =
          src_.substr(pos_, open == std::string_view::npos ? std::string_view::npos : open - pos_);
      // The line is noted and the newlines are counted before trimming, so removed white space
      // still counts towards later line numbers.
      int textLine = line_;
      line_ += countLines(text);
      if (open == std::string_view::npos) {
        emitText(trimNext ? trimLeft(text) : text, textLine);
        pos_ = src_.size();
        break;
      }
      pos_ = open + kLeft.size();
      // The dash is a trim marker only with white space after it: "{{- 3}}" trims and prints 3,
      // while "{{-3}}" is the number -3.
      bool trimBefore = pos_ + 1 < src_.size() && src_[pos_] == '-' && isSpace(src_[pos_ + 1]);
      if (trimNext) text = trimLeft(text);
      if (trimBefore) {
        text = trimRight(text);
        pos_ += 2;
      }
      emitText(text, textLine);
      trimNext = action();
    }
    // The list always ends with Eof. The parser relies on it to look ahead without testing bounds.
    tokens_.push_back({Tok::Eof, {}, line_});
    return std::move(tokens_);
  }

 private:
  [[noreturn]] void fail(const std::string& message) {
    throw ParseError(std::string(file_) + ":" + std::to_string(line_) + ": " + message);
  }

  // Text that is empty, or became empty by trimming, makes no token, so the parser gets no empty
  // text nodes.
  void emitText(std::string_view text, int line) {
    if (!text.empty()) tokens_.push_back({Tok::Text, text, line});
  }

  // Takes the text from start up to pos_, so pos_ must already be past the token.
  void emit(Tok type, std::size_t start) {
    tokens_.push_back({type, src_.substr(start, pos_ - start), line_});
  }

  // At " -}}" or "}}": consumes it and says whether it trims the following text.
  bool atRight(bool& trim) {
    if (src_.substr(pos_).starts_with(kRight)) {
      pos_ += kRight.size();
      trim = false;
      return true;
    }
    // The marker needs white space before its dash, and that one character is consumed with it. On
    // a false result pos_ is unchanged.
    if (pos_ + 1 < src_.size() && isSpace(src_[pos_]) && src_[pos_ + 1] == '-' &&
        src_.substr(pos_ + 2).starts_with(kRight)) {
      pos_ += 2 + kRight.size();
      trim = true;
      return true;
    }
    return false;
  }

  // Lexes one action after its "{{"; returns whether it ends with a trim marker.
  bool action() {
    int startLine = line_;
    // A comment must fill the whole action, with only a trim marker allowed beside it. It makes no
    // tokens, not even Left and Right, but its closing marker still trims the following text.
    if (src_.substr(pos_).starts_with("/*")) {
      std::size_t close = src_.find("*/", pos_ + 2);
      if (close == std::string_view::npos) fail("unclosed comment; expected \"*/}}\"");
      line_ += countLines(src_.substr(pos_, close - pos_));
      pos_ = close + 2;
      bool trim = false;
      if (!atRight(trim)) fail("comment ends before closing delimiter; expected \"*/}}\"");
      return trim;
    }
    tokens_.push_back({Tok::Left, kLeft, startLine});
    int parens = 0;
    while (true) {
      if (pos_ >= src_.size()) {
        // By now line_ may have run on to the end of the text, so the error is put back on the
        // line where the action opened.
        line_ = startLine;
        fail("unclosed action; expected \"}}\"");
      }
      bool trim = false;
      std::size_t start = pos_;
      if (atRight(trim)) {
        // Parentheses have to be balanced inside one action. The parser can therefore count on
        // finding the closing one before Right.
        if (parens > 0) fail("unclosed left paren; expected \")\"");
        tokens_.push_back({Tok::Right, kRight, line_});
        return trim;
      }
      char c = src_[pos_];
      if (isSpace(c)) {
        // Stops before the white space that belongs to a closing " -}}". atRight moves pos_ when
        // it matches, so the position is restored and the marker is read by the next round of the
        // outer loop.
        while (pos_ < src_.size() && isSpace(src_[pos_])) {
          bool dummy;
          std::size_t save = pos_;
          if (atRight(dummy)) {
            pos_ = save;
            break;
          }
          line_ += src_[pos_] == '\n';
          ++pos_;
        }
        if (pos_ > start) emit(Tok::Space, start);
        continue;
      }
      ++pos_;
      switch (c) {
        case '|':
          emit(Tok::Pipe, start);
          continue;
        case ',':
          emit(Tok::Comma, start);
          continue;
        case '(':
          ++parens;
          emit(Tok::LeftParen, start);
          continue;
        case ')':
          // The count is tested at once, so a ')' without its '(' is refused here and never
          // reaches the parser.
          if (--parens < 0) fail("unexpected right paren");
          emit(Tok::RightParen, start);
          continue;
        case '=':
          emit(Tok::Assign, start);
          continue;
        case ':':
          if (pos_ >= src_.size() || src_[pos_] != '=') fail("expected :=");
          ++pos_;
          emit(Tok::Declare, start);
          continue;
        case '"':
          quoted('"', start, Tok::String);
          continue;
        case '\'':
          quoted('\'', start, Tok::Char);
          continue;
        case '`': {
          // Raw strings have no escapes and may span lines, so the next backquote ends them and
          // their newlines are counted here.
          std::size_t close = src_.find('`', pos_);
          if (close == std::string_view::npos) fail("unterminated raw quoted string");
          line_ += countLines(src_.substr(pos_, close - pos_));
          pos_ = close + 1;
          emit(Tok::RawString, start);
          continue;
        }
        // The name may be empty: "$" by itself is a valid variable token.
        case '$':
          while (pos_ < src_.size() && isAlnum(src_[pos_])) ++pos_;
          emit(Tok::Variable, start);
          continue;
        case '.':
          // A dot has three meanings, told apart by the next character: ".5" is a number, ".Name"
          // a field, and anything else leaves the dot itself. Digits must be tested first because
          // isAlnum accepts them too.
          if (pos_ < src_.size() && isDigit(src_[pos_])) {
            number(start);
            continue;
          }
          if (pos_ < src_.size() && isAlnum(src_[pos_])) {
            while (pos_ < src_.size() && isAlnum(src_[pos_])) ++pos_;
            emit(Tok::Field, start);
            continue;
          }
          emit(Tok::Dot, start);
          continue;
        default:
          break;
      }
      // A sign always begins a number, as there are no arithmetic operators. A lone "-" becomes a
      // Number token too and is refused by Parser::number.
      if (c == '+' || c == '-' || isDigit(c)) {
        number(start);
        continue;
      }
      if (isAlnum(c)) {
        while (pos_ < src_.size() && isAlnum(src_[pos_])) ++pos_;
        emit(keyword(src_.substr(start, pos_ - start)), start);
        continue;
      }
      fail("unrecognized character in action: '" + std::string(1, c) + "'");
    }
  }

  // Words outside the table are identifiers. Whether a function of that name exists is checked
  // later, in Parser::term.
  static Tok keyword(std::string_view word) {
    static constexpr std::pair<std::string_view, Tok> kWords[] = {
        {"block", Tok::Block},   {"break", Tok::Break}, {"continue", Tok::Continue},
        {"define", Tok::Define}, {"else", Tok::Else},   {"end", Tok::End},
        {"if", Tok::If},         {"range", Tok::Range}, {"template", Tok::Template},
        {"with", Tok::With},     {"nil", Tok::Nil},     {"true", Tok::Bool},
        {"false", Tok::Bool},
    };
    for (const auto& [w, t] : kWords) {
      if (w == word) return t;
    }
    return Tok::Identifier;
  }

  // Called with pos_ just after the opening quote. It only finds the end: the character after a
  // backslash is skipped, so an escaped quote does not close the string. Whether the escapes are
  // valid is checked by unquote.
  void quoted(char quote, std::size_t start, Tok type) {
    while (true) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') {
        fail(type == Tok::Char ? "unterminated character constant" : "unterminated quoted string");
      }
      char c = src_[pos_++];
      if (c == '\\') {
        if (pos_ >= src_.size()) fail("unterminated quoted string");
        ++pos_;
        continue;
      }
      if (c == quote) break;
    }
    emit(type, start);
  }

  // Takes everything that could belong to a number and leaves the judging to the parser, so "12ab"
  // is one token and gives one clear error.
  void number(std::size_t start) {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      // A sign continues the number only right after an exponent letter, as in "1e-5". In a number
      // starting with "0x" the letter e is a digit, so "0x1e+2" ends before the plus.
      bool exponentSign = (c == '+' || c == '-') && pos_ > start &&
                          (src_[pos_ - 1] == 'e' || src_[pos_ - 1] == 'E' ||
                           src_[pos_ - 1] == 'p' || src_[pos_ - 1] == 'P') &&
                          !src_.substr(start, pos_ - start).starts_with("0x");
      if (isAlnum(c) || c == '.' || exponentSign) {
        ++pos_;
        continue;
      }
      break;
    }
    emit(Tok::Number, start);
  }

  std::string_view file_;
  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> tokens_;
};

// Decodes a Go-style quoted string or character constant (quotes included).
std::string unquote(std::string_view q, const std::function<void(const std::string&)>& fail) {
  std::string out;
  // The lexer guarantees both quotes, so the size is at least 2. The fail callback must throw: the
  // code after each call assumes it did not return.
  std::string_view s = q.substr(1, q.size() - 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) fail("bad escape in " + std::string(q));
    char e = s[i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '\'':
        out += '\'';
        break;
      case 'x':
      case 'u':
      case 'U': {
        std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        // i stands on the letter and the last digit sits at i + digits, which has to be inside s.
        // For \x41 on its own, i is 1 and s has 4 characters, so 3 is the last valid index.
        if (i + digits >= s.size()) fail("bad escape in " + std::string(q));
        std::uint32_t r = 0;
        auto hex = s.substr(i + 1, digits);
        auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), r, 16);
        // Comparing p with the end refuses escapes that are hexadecimal only in part, such as
        // \x4g, where from_chars stops after the 4.
        if (ec != std::errc() || p != hex.data() + hex.size() || hex.size() != digits) {
          fail("bad escape in " + std::string(q));
        }
        if (e == 'x') {
          out += char(r);
        } else {
          unicode::AppendUTF8(out, r);
        }
        i += digits;
        break;
      }
      default:
        fail("bad escape in " + std::string(q));
    }
  }
  return out;
}

struct BuiltinName {
  std::string_view name;
  Builtin fn;
};
// These are the only functions a template can call; term refuses other names while parsing.
constexpr BuiltinName kBuiltins[] = {
    {"and", Builtin::And},     {"or", Builtin::Or},           {"not", Builtin::Not},
    {"len", Builtin::Len},     {"index", Builtin::Index},     {"printf", Builtin::Printf},
    {"print", Builtin::Print}, {"println", Builtin::Println}, {"eq", Builtin::Eq},
    {"ne", Builtin::Ne},       {"lt", Builtin::Lt},           {"le", Builtin::Le},
    {"gt", Builtin::Gt},       {"ge", Builtin::Ge},
};

// Recursive descent over the token list. pos_ is the next token and lastLine_ the line of the last
// one consumed, used for errors about something that ended too early. vars_ holds the variables
// visible at this point and rangeDepth_ the number of range bodies around it.
class Parser {
 public:
  Parser(std::string_view file, std::string_view topName, std::vector<Token> tokens, Trees& trees)
      : file_(file), topName_(topName), tokens_(std::move(tokens)), trees_(trees) {}

  void Run() {
    Tree top{std::string(topName_), std::string(file_), {}};
    while (peek().type != Tok::Eof) {
      // Definitions are recognised only here, between top-level nodes; inside another construct
      // action() refuses them. They go into trees_ and leave no node in the surrounding tree.
      if (peek().type == Tok::Left && peekNonSpace(1).type == Tok::Define) {
        next();
        skipSpace();
        next();  // define
        definition();
        continue;
      }
      auto [node, stop] = textOrAction();
      // Nothing is open at the top level, so an {{end}} or {{else}} that arrives here has no
      // partner.
      if (stop != Tok::Eof) {
        failAt(lastLine_, "unexpected {{" + std::string(stop == Tok::End ? "end" : "else") + "}}");
      }
      top.root.push_back(std::move(node));
    }
    // The top tree is added last, so if it has content it replaces a definition of the same name
    // made earlier in the text.
    add(std::move(top));
  }

 private:
  [[noreturn]] void failAt(int line, const std::string& message) {
    throw ParseError(std::string(file_) + ":" + std::to_string(line) + ": " + message);
  }

  const Token& peek() const { return tokens_[pos_]; }
  // Cannot run off the list, because Eof is last and is not Space.
  const Token& peekNonSpace(std::size_t ahead) const {
    std::size_t p = pos_ + ahead;
    while (tokens_[p].type == Tok::Space) ++p;
    return tokens_[p];
  }
  // Does not move past Eof, so repeated calls at the end keep returning it. The reference stays
  // valid while parsing goes on, since tokens_ is not changed after construction; callers hold on
  // to tokens across further calls.
  const Token& next() {
    const Token& t = tokens_[pos_];
    lastLine_ = t.line;
    if (t.type != Tok::Eof) ++pos_;
    return t;
  }
  void skipSpace() {
    while (peek().type == Tok::Space) next();
  }
  const Token& nextNonSpace() {
    skipSpace();
    return next();
  }
  // Skips white space and consumes the token before checking it, so the call either returns the
  // wanted type or throws.
  const Token& expect(Tok type, const char* what, const char* context) {
    const Token& t = nextNonSpace();
    if (t.type != type) {
      failAt(t.line, std::string("expected ") + what + " in " + context + "; found " + describe(t));
    }
    return t;
  }

  // A later tree replaces an earlier one of the same name, unless the later one holds nothing but
  // white space. A file made up only of definitions thus does not wipe out a tree that already has
  // its name.
  void add(Tree tree) {
    auto it = trees_.find(tree.name);
    if (it != trees_.end() && IsEmptyTree(tree.root)) return;
    if (it == trees_.end()) {
      trees_.emplace(tree.name, std::move(tree));
    } else {
      it->second = std::move(tree);
    }
  }

  std::string stringLiteral(const Token& t) {
    if (t.type == Tok::RawString) return std::string(t.text.substr(1, t.text.size() - 2));
    return unquote(t.text, [&](const std::string& m) { failAt(t.line, m); });
  }

  // {{define "name"}} ... {{end}}, after "define".
  void definition() {
    const Token& nameTok = nextNonSpace();
    if (nameTok.type != Tok::String && nameTok.type != Tok::RawString) {
      failAt(nameTok.line, "expected a quoted template name in define; found " + describe(nameTok));
    }
    int line = nameTok.line;
    Tree tree{stringLiteral(nameTok), std::string(file_), {}};
    expect(Tok::Right, "\"}}\"", "define clause");
    // A definition starts with no variables of its own, since the text around it does not run with
    // it. The outer ones come back afterwards for the rest of the file.
    std::vector<std::string> outer = std::exchange(vars_, {});
    auto [list, stop] = itemList();
    vars_ = std::move(outer);
    if (stop != Tok::End) {
      failAt(lastLine_, "expected {{end}} for {{define}} started at line " + std::to_string(line) +
                            "; found " + (stop == Tok::Eof ? "end of file" : "{{else}}"));
    }
    tree.root = std::move(list);
    add(std::move(tree));
  }

  // Nodes up to {{end}}, {{else}} or the end of the file; says which stopped it.
  std::pair<std::vector<Node>, Tok> itemList() {
    std::vector<Node> list;
    while (peek().type != Tok::Eof) {
      auto [node, stop] = textOrAction();
      if (stop != Tok::Eof) return {std::move(list), stop};
      list.push_back(std::move(node));
    }
    return {std::move(list), Tok::Eof};
  }

  // One node; or, at {{end}} / {{else}}, no node and that keyword (the {{else}} is
  // left for the caller to read on, after the keyword).
  std::pair<Node, Tok> textOrAction() {
    const Token& t = next();
    if (t.type == Tok::Text) {
      Node n;
      n.type = Node::Type::Text;
      n.line = t.line;
      n.text = std::string(t.text);
      return {std::move(n), Tok::Eof};
    }
    if (t.type != Tok::Left) failAt(t.line, "unexpected " + describe(t) + " in input");
    return action();
  }

  std::pair<Node, Tok> action() {
    const Token& t = peekNonSpace(0);
    switch (t.type) {
      case Tok::Block:
        nextNonSpace();
        return {blockControl(), Tok::Eof};
      case Tok::Break:
      case Tok::Continue: {
        nextNonSpace();
        // The check is made while parsing, so a stray {{break}} or {{continue}} is an error even
        // where it would never run.
        if (rangeDepth_ == 0) {
          failAt(t.line, "{{" + std::string(t.text) + "}} outside {{range}}");
        }
        expect(Tok::Right, "\"}}\"", t.type == Tok::Break ? "{{break}}" : "{{continue}}");
        Node n;
        n.type = t.type == Tok::Break ? Node::Type::Break : Node::Type::Continue;
        n.line = t.line;
        return {std::move(n), Tok::Eof};
      }
      // The closing "}}" is not consumed, because branch has to see whether "if" or "with"
      // follows.
      case Tok::Else:
        nextNonSpace();
        return {Node{}, Tok::Else};
      case Tok::End:
        nextNonSpace();
        expect(Tok::Right, "\"}}\"", "end");
        return {Node{}, Tok::End};
      case Tok::If:
        nextNonSpace();
        return {branch(Node::Type::If, "if"), Tok::Eof};
      case Tok::Range:
        nextNonSpace();
        return {branch(Node::Type::Range, "range"), Tok::Eof};
      case Tok::With:
        nextNonSpace();
        return {branch(Node::Type::With, "with"), Tok::Eof};
      case Tok::Template:
        nextNonSpace();
        return {templateControl("template"), Tok::Eof};
      case Tok::Define:
        failAt(t.line, "{{define}} is only allowed at the top level");
      default:
        break;
    }
    // Whatever begins with no keyword is a pipeline whose value forms the action. A declaration
    // without a value, as in "{{$x := }}", has no commands and is refused just like "{{}}".
    Node n;
    n.type = Node::Type::Action;
    n.line = t.line;
    n.pipe = pipeline("command", Tok::Right, false);
    if (n.pipe->cmds.empty()) failAt(t.line, "missing value for command");
    return {std::move(n), Tok::Eof};
  }

  // if / range / with: pipeline, list, optional {{else}} list (or else if / else with).
  Node branch(Node::Type type, const char* word) {
    Node n;
    n.type = type;
    // The keyword was the last token consumed, so lastLine_ is still its line.
    n.line = lastLine_;
    // Variables declared in the pipeline or the lists end with the {{end}}.
    struct Scope {
      // The destructor cuts vars_ back to its earlier length on each way out. A variable from {{if
      // $x := .A}} is therefore known in both lists and unknown after the {{end}}.
      std::vector<std::string>& vars;
      std::size_t size;
      ~Scope() { vars.resize(size); }
    } scope{vars_, vars_.size()};
    // Only range may declare two variables, as in "$i, $e := .Items".
    n.pipe = pipeline(word, Tok::Right, type == Node::Type::Range);
    if (n.pipe->cmds.empty()) failAt(n.line, std::string("missing value for ") + word);
    if (type == Node::Type::Range) ++rangeDepth_;
    auto [list, stop] = itemList();
    // Lowered before the else list is read: that list is not part of the loop, so a {{break}} in
    // it needs another range further out.
    if (type == Node::Type::Range) --rangeDepth_;
    n.list = std::move(list);
    if (stop == Tok::Else) {
      const Token& after = peekNonSpace(0);
      bool chained = (type == Node::Type::If && after.type == Tok::If) ||
                     (type == Node::Type::With && after.type == Tok::With);
      if (chained) {
        // {{else if x}} is {{else}}{{if x}} ... sharing the one {{end}}.
        nextNonSpace();
        // The inner call reads up to the shared {{end}} and consumes it, so this one returns
        // without expecting another. {{if .A}}a{{else if .B}}b{{end}} becomes an If whose elseList
        // holds a single If. The outer scope is still open, so variables of the first condition
        // stay known in the second.
        n.elseList.push_back(branch(type, word));
        return n;
      }
      expect(Tok::Right, "\"}}\"", "else");
      auto [elseList, elseStop] = itemList();
      // A second {{else}} stops the list too and is refused here.
      if (elseStop != Tok::End) {
        failAt(lastLine_, std::string("expected {{end}} for {{") + word + "}} started at line " +
                              std::to_string(n.line) + "; found " +
                              (elseStop == Tok::Eof ? "end of file" : "{{else}}"));
      }
      n.elseList = std::move(elseList);
      return n;
    }
    // End and Else have been dealt with, so the text ended inside the construct.
    if (stop != Tok::End) {
      failAt(lastLine_, std::string("expected {{end}} for {{") + word + "}} started at line " +
                            std::to_string(n.line) + "; found end of file");
    }
    return n;
  }

  // Reads the name and optional argument for both {{template}} and the opening of {{block}}. word
  // is used only in messages. Without an argument n.pipe stays null, which users of the node must
  // expect.
  Node templateControl(const char* word) {
    Node n;
    n.type = Node::Type::Template;
    const Token& nameTok = nextNonSpace();
    n.line = nameTok.line;
    if (nameTok.type != Tok::String && nameTok.type != Tok::RawString) {
      failAt(nameTok.line, std::string("expected a quoted template name in ") + word + "; found " +
                               describe(nameTok));
    }
    n.name = stringLiteral(nameTok);
    if (peekNonSpace(0).type != Tok::Right) {
      n.pipe = pipeline(word, Tok::Right, false);
    } else {
      nextNonSpace();
    }
    return n;
  }

  // {{block "name" pipeline}} T {{end}}: defines "name" as T and calls it here.
  Node blockControl() {
    Node call = templateControl("block");
    auto [list, stop] = itemList();
    if (stop != Tok::End) {
      failAt(lastLine_, "expected {{end}} for {{block}} started at line " +
                            std::to_string(call.line) + "; found " +
                            (stop == Tok::Eof ? "end of file" : "{{else}}"));
    }
    add(Tree{call.name, std::string(file_), std::move(list)});
    return call;
  }

  // Reads optional declarations and then commands separated by "|", up to and including the end
  // token, so callers must not expect that token again. An empty command list is left for the
  // caller to judge, since only it knows the right message.
  std::shared_ptr<const Pipeline> pipeline(const char* context, Tok end, bool allowTwoVars) {
    auto pipe = std::make_shared<Pipeline>();
    pipe->line = peekNonSpace(0).line;
    std::size_t sourceStart = pos_;
    // Declarations: $x := / $x = / $i, $e :=
    std::size_t save = pos_;
    skipSpace();
    if (peek().type == Tok::Variable) {
      const Token& v = next();
      skipSpace();
      Tok after = peek().type;
      if (after == Tok::Declare || after == Tok::Assign) {
        next();
        pipe->decls.emplace_back(v.text);
        pipe->assign = after == Tok::Assign;
      } else if (after == Tok::Comma && allowTwoVars) {
        next();
        const Token& v2 = expect(Tok::Variable, "a variable", "range declaration");
        const Token& d = nextNonSpace();
        if (d.type != Tok::Declare && d.type != Tok::Assign) {
          failAt(d.line, "expected := in range declaration; found " + describe(d));
        }
        pipe->decls.emplace_back(v.text);
        pipe->decls.emplace_back(v2.text);
        pipe->assign = d.type == Tok::Assign;
      } else if (after == Tok::Comma) {
        failAt(v.line, std::string("too many declarations in ") + context);
      } else {
        pos_ = save;
      }
    } else {
      pos_ = save;
    }
    for (const std::string& name : pipe->decls) {
      // "=" needs a name that is already known. ":=" adds an entry even when the name exists, so
      // that leaving the scope removes the new entry and keeps the older one.
      if (pipe->assign) {
        if (!known(name)) failAt(pipe->line, "undefined variable \"" + name + "\"");
      } else {
        vars_.push_back(name);
      }
    }
    while (true) {
      skipSpace();
      const Token& t = peek();
      if (t.type == end) {
        next();
        break;
      }
      // Tested before calling command, which would otherwise stop at Eof at once and complain
      // about an empty command.
      if (t.type == Tok::Eof) failAt(t.line, std::string("unclosed ") + context);
      pipe->cmds.push_back(command(end));
      skipSpace();
      if (peek().type == Tok::Pipe) {
        next();
        skipSpace();
        // A "|" promises another command, so "{{.A | }}" is an error rather than a pipeline of
        // one.
        if (peek().type == end) failAt(peek().line, "missing command after \"|\"");
      }
    }
    // Rebuilds the pipeline's text from its tokens without the end token, which sits at pos_ - 1.
    // Each run of white space becomes one space, and the outer ones go: "{{ .A   | len }}" gives
    // ".A | len".
    for (std::size_t i = sourceStart; i + 1 < pos_; ++i) {
      if (tokens_[i].type == Tok::Space) {
        if (!pipe->source.empty()) pipe->source += ' ';
      } else {
        pipe->source += tokens_[i].text;
      }
    }
    while (!pipe->source.empty() && pipe->source.back() == ' ') pipe->source.pop_back();
    // These flags mark the plain shapes once, at parse time. "{{.User.Name}}" is a simple field
    // and "{{$u.Name}}" a simple variable, chains included; a declaration, a second operand or a
    // second command rules both out.
    bool oneOperand =
        pipe->decls.empty() && pipe->cmds.size() == 1 && pipe->cmds[0].args.size() == 1;
    pipe->simpleField = oneOperand && pipe->cmds[0].args[0].type == Operand::Type::Field;
    pipe->simpleVariable = oneOperand && pipe->cmds[0].args[0].type == Operand::Type::Variable;
    auto callsNothing = [](const Operand& op) {
      return op.type != Operand::Type::Function && op.type != Operand::Type::Pipe &&
             op.type != Operand::Type::Nil;
    };
    // True for eq with exactly two operands that are neither functions, nested pipelines nor nil:
    // "eq .Kind 3" qualifies, "eq .Kind (len .Name)" does not.
    pipe->simpleEq = pipe->decls.empty() && pipe->cmds.size() == 1 &&
                     pipe->cmds[0].args.size() == 3 &&
                     pipe->cmds[0].args[0].type == Operand::Type::Function &&
                     pipe->cmds[0].args[0].function == Builtin::Eq &&
                     callsNothing(pipe->cmds[0].args[1]) && callsNothing(pipe->cmds[0].args[2]);
    return pipe;
  }

  bool known(std::string_view name) const {
    // "$" is never declared, so it has no entry in vars_ and must be accepted by name.
    if (name == "$") return true;
    for (const auto& v : vars_) {
      if (v == name) return true;
    }
    return false;
  }

  // Collects operands until the pipeline can go on, without consuming the token that stopped it.
  // An empty command is refused, which also ensures that each round of the caller's loop makes
  // progress.
  Command command(Tok end) {
    Command cmd;
    while (true) {
      skipSpace();
      Tok t = peek().type;
      if (t == end || t == Tok::Pipe || t == Tok::RightParen || t == Tok::Eof) break;
      cmd.args.push_back(operand());
      Tok after = peek().type;
      // Operands have to be separated, so .A"b" is an error and not two arguments.
      if (after != Tok::Space && after != end && after != Tok::Pipe && after != Tok::RightParen) {
        failAt(peek().line,
               "expected space, \"|\" or \"}}\" after operand; found " + describe(peek()));
      }
    }
    if (cmd.args.empty()) failAt(peek().line, "empty command; expected a value");
    return cmd;
  }

  Operand operand() {
    Operand op = term();
    // White space is not skipped here: only a field that touches the operand extends it. "$x.A.B"
    // is one operand with the chain A, B, and "(index .M 1).Name" takes a field of a pipeline's
    // result.
    while (peek().type == Tok::Field) {
      const Token& f = next();
      if (op.type == Operand::Type::Function || op.type == Operand::Type::Literal ||
          op.type == Operand::Type::String || op.type == Operand::Type::Nil) {
        failAt(f.line, "unexpected " + describe(f) + "; a field can't follow this operand");
      }
      if (op.type == Operand::Type::Dot) op.type = Operand::Type::Field;
      op.chain.emplace_back(std::string(f.text.substr(1)));
    }
    return op;
  }

  // Consumes one token, or a whole pipeline in parentheses, and makes the operand it stands for.
  Operand term() {
    const Token& t = next();
    Operand op;
    switch (t.type) {
      case Tok::Dot:
        op.type = Operand::Type::Dot;
        return op;
      case Tok::Nil:
        op.type = Operand::Type::Nil;
        return op;
      case Tok::Bool:
        op.type = Operand::Type::Literal;
        op.literal = Value::Bool(t.text == "true");
        return op;
      case Tok::Number:
        op.type = Operand::Type::Literal;
        op.literal = number(t);
        return op;
      // A character constant is an integer, its code point: 'a' gives Int 97.
      case Tok::Char: {
        op.type = Operand::Type::Literal;
        std::string s = unquote(t.text, [&](const std::string& m) { failAt(t.line, m); });
        op.literal = Value::Int(firstRune(s, t));
        return op;
      }
      case Tok::String:
      case Tok::RawString:
        op.type = Operand::Type::String;
        op.text = stringLiteral(t);
        return op;
      case Tok::Field:
        op.type = Operand::Type::Field;
        op.chain.emplace_back(std::string(t.text.substr(1)));
        return op;
      case Tok::Variable:
        if (!known(t.text)) failAt(t.line, "undefined variable \"" + std::string(t.text) + "\"");
        op.type = Operand::Type::Variable;
        op.text = std::string(t.text);
        return op;
      case Tok::Identifier:
        // Names are resolved while parsing, so a misspelt function is an error even in a branch
        // that never runs.
        for (const auto& b : kBuiltins) {
          if (b.name == t.text) {
            op.type = Operand::Type::Function;
            op.function = b.fn;
            op.text = std::string(t.text);
            return op;
          }
        }
        failAt(t.line, "function \"" + std::string(t.text) + "\" not defined");
      case Tok::LeftParen: {
        op.type = Operand::Type::Pipe;
        // The nested pipeline consumes the ")" itself.
        op.pipe = pipeline("parenthesized pipeline", Tok::RightParen, false);
        if (op.pipe->cmds.empty()) failAt(t.line, "missing value in parenthesized pipeline");
        return op;
      }
      default:
        failAt(t.line, "unexpected " + describe(t) + "; expected a value");
    }
  }

  std::int64_t firstRune(const std::string& s, const Token& t) {
    if (s.empty()) failAt(t.line, "empty character constant");
    auto u = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[i])); };
    std::uint32_t c = u(0);
    // The first byte tells the length of the sequence, and the string must be exactly that long.
    // This refuses constants of several characters: 'ab' has length 1 by its first byte but size
    // 2.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (len != s.size()) failAt(t.line, "malformed character constant: " + std::string(t.text));
    if (len == 1) return c;
    // The mask keeps the payload bits of the first byte, and each further byte adds six. For 'é',
    // bytes C3 A9, the mask is 0x1F, r starts as 3 and ends as 0xE9, or 233.
    std::uint32_t r = c & (0x3F >> (len - 1));
    for (std::size_t i = 1; i < len; ++i) r = (r << 6) | (u(i) & 0x3F);
    return r;
  }

  // Tries an integer first and a decimal float second. Underscores are dropped, so "1_000" is
  // 1000.
  Value number(const Token& t) {
    std::string text;
    for (char c : t.text) {
      if (c != '_') text += c;
    }
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    int base = 10;
    if (digits.size() > 1 && digits[0] == '0') {
      char b = digits[1];
      if (b == 'x' || b == 'X') base = 16;
      if (b == 'o' || b == 'O') base = 8;
      if (b == 'b' || b == 'B') base = 2;
      if (base != 10) digits.remove_prefix(2);
    }
    std::uint64_t u = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
    // The whole text must have been used: "1e3" stops at the e, so it is no integer and becomes
    // Float 1000 below.
    if (ec == std::errc() && p == digits.data() + digits.size() && !digits.empty()) {
      if (!negative) {
        if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
          return Value::Int(std::int64_t(u));
        }
        // Int is preferred, and Uint serves only values above the int64 maximum:
        // 9223372036854775807 is Int, 9223372036854775808 is Uint.
        return Value::Uint(u);
      }
      // The negative range reaches one further than the positive. For -9223372036854775808, u is
      // 2^63, and 0 - u wraps to the bit pattern of the lowest int64.
      if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) {
        return Value::Int(std::int64_t(0 - u));
      }
    }
    double f = 0;
    std::string_view all = text;
    // from_chars accepts a leading minus but no plus.
    if (!all.empty() && all[0] == '+') all.remove_prefix(1);
    auto [fp, fec] = std::from_chars(all.data(), all.data() + all.size(), f);
    // Decimal integers too large for 64 bits also arrive here and become Float. With another base
    // the float reading is not accepted, so a hexadecimal number that is too large is an error.
    if (fec == std::errc() && fp == all.data() + all.size() && base == 10) return Value::Float(f);
    failAt(t.line, "bad number syntax: \"" + std::string(t.text) + "\"");
  }

  std::string_view file_;
  std::string_view topName_;
  std::vector<Token> tokens_;
  Trees& trees_;
  std::size_t pos_ = 0;
  int lastLine_ = 1;
  int rangeDepth_ = 0;
  std::vector<std::string> vars_;
};

}  // namespace

// True for a tree without nodes or with white space as its only text. Any other node counts as
// content, even if it would print nothing.
bool IsEmptyTree(const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    if (n.type != Node::Type::Text) return false;
    for (char c : n.text) {
      if (!isSpace(c)) return false;
    }
  }
  return true;
}

Result<void> Parse(std::string_view file, std::string_view topName, std::string_view text,
                   Trees& trees) {
  try {
    // Parse into a copy so that a failing file leaves the set as it was.
    Trees parsed = trees;
    // Lexing finishes before parsing begins, so a lexical error late in the text is reported ahead
    // of a syntax error near its start.
    Parser parser(file, topName, Lexer(file, text).Run(), parsed);
    parser.Run();
    // The only write to the caller's set, made after nothing more can fail to parse. Exceptions
    // other than ParseError pass through to the caller, with the set still unchanged if they come
    // from lexing or parsing.
    trees = std::move(parsed);
    return {};
  } catch (const ParseError& e) {
    return Error{ErrorCode::kInvalid, e.what()};
  }
}

}  // namespace zeltra::html::detail
