// The parsed form of a template: nodes as the parser makes them, annotated later by
// the escaper with how each value is escaped and which copy of a called template
// runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context.hpp"
#include "platform/html/value.hpp"

namespace zeltra::html::detail {

enum class Builtin : std::uint8_t {
  And,
  Or,
  Not,
  Len,
  Index,
  Printf,
  Print,
  Println,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
};

// One step of a field chain. It remembers the entry it found last, so that the
// next value of the same type skips the search. Shared by all threads: the entry
// may belong to a type that another thread read first, so it is stored with
// release and loaded with acquire, which makes the entry itself visible too.
struct FieldName {
  std::string name;
  mutable std::atomic<const FieldEntry*> cache{nullptr};

  explicit FieldName(std::string n) : name(std::move(n)) {}
  FieldName(const FieldName& o) : name(o.name), cache(o.cache.load(std::memory_order_acquire)) {}
  FieldName& operator=(const FieldName&) = delete;
};

struct Pipeline;

struct Operand {
  enum class Type : std::uint8_t {
    Dot,       // .
    Nil,       // nil
    Literal,   // true, 12, 1.5, 'x': `literal`
    String,    // "text": `text`
    Field,     // .A.B: `chain`
    Variable,  // $x.A: `text` is the name, `chain` the fields
    Function,  // printf: `function`
    Pipe,      // (pipeline).A: `pipe`, `chain`
  };
  Type type = Type::Dot;
  Value literal;
  std::string text;
  Builtin function = Builtin::And;
  std::shared_ptr<const Pipeline> pipe;
  std::vector<FieldName> chain;
};

struct Command {
  std::vector<Operand> args;
};

struct Pipeline {
  int line = 0;
  bool assign = false;  // `$x = ...` rather than `$x := ...`
  std::vector<std::string> decls;
  std::vector<Command> cmds;
  std::string source;  // the action's text, for messages
  // Just a field chain on dot ({{.A.B}}): executed without the general machinery.
  bool simpleField = false;
  // Just a variable, or a field chain on one ({{$x}}, {{$x.A.B}}).
  bool simpleVariable = false;
  // Just `eq` of two operands that call nothing ({{eq .ID $c.CoordinatorID}}).
  bool simpleEq = false;
};

// How a value is escaped where it lands: first for its content (URL, script,
// style), then for the HTML around it.
enum class ContentEscape : std::uint8_t {
  None,
  Omit,          // inside a comment: nothing is written
  AttrName,      // in place of an attribute name
  URLFilter,     // start of a URL: scheme check, then normalised
  URLNormalize,  // inside a URL's path
  URLQuery,      // inside a URL's query or fragment
  JSValue,       // script code: a JavaScript literal
  JSString,      // inside a script string
  JSTemplate,    // inside a script template literal
  JSRegexp,      // inside a script regular expression
  CSSValue,      // style code: plain CSS tokens only
  CSSString,     // inside a style string
};

enum class HTMLEscape : std::uint8_t {
  None,     // raw text of <script> and <style>
  Text,     // element text, RCDATA and quoted attribute values
  NoSpace,  // unquoted attribute values
};

struct Escaper {
  ContentEscape content = ContentEscape::None;
  HTMLEscape html = HTMLEscape::Text;
};

struct Compiled;

struct Node {
  enum class Type : std::uint8_t { Text, Action, If, Range, With, Template, Break, Continue };
  Type type = Type::Text;
  int line = 0;
  std::string text;                      // Text
  std::shared_ptr<const Pipeline> pipe;  // Action, If, Range, With, Template (may be null)
  std::vector<Node> list;                // If, Range, With
  std::vector<Node> elseList;            // If, Range, With
  std::string name;                      // Template
  Escaper escaper;                       // Action: set by the escaper
  // {{.A.B}}, {{$x}}, {{$x.A}}, {{if .A}}, ...: the one field chain or variable.
  const Operand* operand = nullptr;
  std::uint8_t plain = 0;            // Action on a field or variable: where it may be
                                     // written plainly
  const Compiled* target = nullptr;  // Template: set by the escaper
};

// One named template as parsed.
struct Tree {
  std::string name;
  std::string file;  // for messages
  std::vector<Node> root;
};

// One named template escaped for the context it starts in.
struct Compiled {
  const Tree* tree = nullptr;
  Context start;
  Context end;
  std::vector<Node> root;
};

}  // namespace zeltra::html::detail
