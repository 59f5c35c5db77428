/*
 * Makes a copy of a template for the context it is called in and chooses an escaper for each
 * action that prints. The walk hands a Context from node to node in source order: text moves it,
 * actions read and move it, and a template call finds or makes the callee's copy for the context
 * at that point. Alternative branches must meet in one context again. New copies are gathered
 * apart and join the caller's map once the whole walk has succeeded.
 */
#include "detail/compile.hpp"

#include <set>
#include <stdexcept>

#include "detail/escape.hpp"

namespace zeltra::html::detail {
namespace {

struct CompileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A template that calls itself in ever new contexts (each time inside one more
// "${", say) would be copied without end: the nesting of the copies being made is
// capped, for the stack, and so is their number, for time and memory.
constexpr std::size_t kMaxNesting = 100;
constexpr std::size_t kMaxCopies = 10000;

// The outer escape, put on top of a script, style or URL escape. Without a delimiter the value
// sits in a script or style body, where HTML decodes no character references, so nothing is added.
// In quotes they are decoded; without quotes a space would also end the value.
HTMLEscape htmlFor(Delim d) {
  switch (d) {
    case Delim::None:
      return HTMLEscape::None;
    case Delim::Space:
      return HTMLEscape::NoSpace;
    case Delim::Double:
    case Delim::Single:
      break;
  }
  return HTMLEscape::Text;
}

// Serves one Compile call and keeps references to trees_ and done_. inProgress_ holds the keys
// whose bodies are being walked, recursed_ those that were asked for again meanwhile.
class Compiler {
 public:
  Compiler(const Trees& trees, const CompiledMap& done) : trees_(trees), done_(done) {}

  // The copy of `name` for context `c` and the context it ends in.
  const Compiled* Call(const std::string& name, const Context& c, const std::string& where) {
    auto key = std::make_pair(name, c);
    if (auto it = done_.find(key); it != done_.end()) return it->second.get();
    if (auto it = fresh_.find(key); it != fresh_.end()) {
      // A recursive call gets a copy whose end is still an assumption, which is checked when the
      // body is done.
      if (inProgress_.count(key)) recursed_.insert(key);
      return it->second.get();
    }
    auto tree = trees_.find(name);
    if (tree == trees_.end()) throw CompileError(where + "no such template \"" + name + "\"");
    // Tested before the insertion: 100 copies may be open at once, and a call that needs one more
    // is refused.
    if (inProgress_.size() >= kMaxNesting || fresh_.size() >= kMaxCopies) {
      throw CompileError(where + "template \"" + name + "\" is called in too many contexts");
    }
    auto compiled = std::make_unique<Compiled>();
    Compiled* raw = compiled.get();
    // The tree is pointed to, so trees must outlive the compiled map. The root is copied, because
    // list() rewrites its nodes and another context needs the source as it was.
    raw->tree = &tree->second;
    raw->start = c;
    raw->end = c;  // assumed while it is being compiled, for recursive calls
    raw->root = tree->second.root;
    // Registered before the body is walked, so that a call to itself finds this entry instead of
    // starting another copy.
    fresh_.emplace(key, std::move(compiled));
    inProgress_.insert(key);
    const Tree* outer = current_;
    current_ = raw->tree;
    Context end = list(raw->root, c);
    current_ = outer;
    inProgress_.erase(key);
    // Nodes after the recursive call got their escapers as if it ended in c. A body that starts in
    // text, calls itself there and ends inside a tag is refused here.
    if (recursed_.count(key) && end != c) {
      throw CompileError(raw->tree->file + ": cannot compute the output context of template \"" +
                         name + "\" that calls itself");
    }
    raw->end = end;
    return raw;
  }

  CompiledMap TakeFresh() { return std::move(fresh_); }

 private:
  std::string at(int line) const { return current_->file + ":" + std::to_string(line) + ": "; }

  Context list(std::vector<Node>& nodes, Context c) {
    for (Node& n : nodes) c = node(n, c);
    return c;
  }

  // An action, if, with or range on a field chain of dot ({{.Class.Name}}), or on a
  // variable or a field chain of one ({{$t.Name}}), keeps it at hand.
  static void setField(Node& n) {
    if (n.pipe->simpleField || n.pipe->simpleVariable) n.operand = &n.pipe->cmds[0].args[0];
  }

  Context node(Node& n, Context c) {
    switch (n.type) {
      case Node::Type::Text: {
        std::string out;
        std::string error;
        if (!TransitionText(c, n.text, out, error)) throw CompileError(at(n.line) + error);
        n.text = std::move(out);
        return c;
      }
      case Node::Type::Action:
        if (!n.pipe->decls.empty()) return c;  // declarations write nothing
        n.escaper = escaperFor(c, n);
        setField(n);
        if (n.operand) n.plain = PlainFor(n.escaper);
        return c;
      case Node::Type::If:
      case Node::Type::With:
        setField(n);
        return branches(n, c, n.type == Node::Type::If ? "if" : "with");
      case Node::Type::Range: {
        setField(n);
        Context c0 = list(n.list, c);
        // The body runs again after itself: it must also fit the context it ends in.
        std::vector<Node> again = n.list;
        // This pass is for its contexts: its nodes are dropped, while the template copies it asks
        // for stay in fresh_.
        Context c1 = list(again, c0);
        Context joined;
        if (!Join(c0, c1, joined)) {
          throw CompileError(at(n.line) + "on range loop re-entry: the body starts in " +
                             DescribeContext(c) + " but ends in " + DescribeContext(c0));
        }
        // The else list runs when there is nothing to loop over, so it starts from the context
        // before the loop.
        Context e = list(n.elseList, c);
        Context result;
        if (!Join(joined, e, result)) {
          throw CompileError(at(n.line) + "{{range}} branches end in different contexts: " +
                             DescribeContext(joined) + ", " + DescribeContext(e));
        }
        return result;
      }
      case Node::Type::Template: {
        const Compiled* target = Call(n.name, c, at(n.line));
        n.target = target;
        return target->end;
      }
      case Node::Type::Break:
      case Node::Type::Continue:
        return c;
    }
    return c;
  }

  // Both lists start from c. A missing else is an empty list that ends in c, so an if that opens a
  // tag in text and leaves it open fails: tag against text.
  Context branches(Node& n, const Context& c, const char* word) {
    Context a = list(n.list, c);
    Context b = list(n.elseList, c);
    Context joined;
    if (!Join(a, b, joined)) {
      throw CompileError(at(n.line) + "{{" + word + "}} branches end in different contexts: " +
                         DescribeContext(a) + ", " + DescribeContext(b));
    }
    return joined;
  }

  // Picks the escapes for a value and moves c past it. For href={{.U}} c arrives as BeforeValue
  // and becomes an unquoted URL at its start; the result is URLFilter with NoSpace, and urlPart
  // goes on to PreQuery, so a second value right after gets URLNormalize.
  Escaper escaperFor(Context& c, const Node& n) {
    if (c.state == State::BeforeValue) {
      // A value right after "=" is an unquoted attribute value.
      c.state = c.attr == AttrKind::Script  ? State::JS
                : c.attr == AttrKind::Style ? State::CSS
                : c.attr == AttrKind::URL   ? State::URL
                                            : State::Attr;
      c.delim = Delim::Space;
      c.urlPart = URLPart::None;
      c.jsCtx = JSCtx::Regexp;
    }
    HTMLEscape html = htmlFor(c.delim);
    switch (c.state) {
      case State::Text:
      case State::RCDATA:
        return {ContentEscape::None, HTMLEscape::Text};
      case State::AttrName:
        // The name's kind came from the text before the value, and the value could
        // turn it into another ("o" and "nclick"): refused.
        throw CompileError(at(n.line) + "{{" + n.pipe->source +
                           "}} would continue an attribute name; a value may only be a "
                           "whole attribute name");
      case State::Tag:
      case State::AfterName:
        c.state = State::AttrName;
        c.attr = AttrKind::None;
        // Makes TransitionText refuse name characters glued to the value, which would turn it into
        // another name.
        c.nameFromValue = true;
        return {ContentEscape::AttrName, HTMLEscape::Text};
      case State::BeforeValue:
      case State::Attr:
        return {ContentEscape::None, html};
      case State::URL:
        switch (c.urlPart) {
          case URLPart::None:
            c.urlPart = URLPart::PreQuery;
            return {ContentEscape::URLFilter, html};
          case URLPart::PreQuery:
            return {ContentEscape::URLNormalize, html};
          case URLPart::QueryOrFrag:
            return {ContentEscape::URLQuery, html};
          case URLPart::Unknown:
            break;
        }
        // Unknown comes from Join. In href="/x{{if .A}}?q={{end}}{{.B}}" the if branch ends in
        // QueryOrFrag and the missing else in PreQuery, which need different escapers for .B.
        throw CompileError(at(n.line) + "{{" + n.pipe->source +
                           "}} appears in an ambiguous context within a URL");
      case State::JS:
        // A value is an operand, so a slash after it divides, as in {{.N}} / 2.
        c.jsCtx = JSCtx::DivOp;
        return {ContentEscape::JSValue, html};
      case State::JSDqStr:
      case State::JSSqStr:
        return {ContentEscape::JSString, html};
      case State::JSTmplLit:
        // The value's own "$" and "{" are escaped: it never opens a substitution.
        c.jsTmplDollar = false;
        return {ContentEscape::JSTemplate, html};
      case State::JSRegexp:
        return {ContentEscape::JSRegexp, html};
      case State::CSS:
        return {ContentEscape::CSSValue, html};
      case State::CSSDqStr:
      case State::CSSSqStr:
        return {ContentEscape::CSSString, html};
      case State::JSLineCmt:
      case State::JSBlockCmt:
      case State::CSSCmt:
      case State::HTMLCmt:
        return {ContentEscape::Omit, HTMLEscape::None};
    }
    return {ContentEscape::Omit, HTMLEscape::None};
  }

  const Trees& trees_;
  const CompiledMap& done_;
  CompiledMap fresh_;
  std::set<std::pair<std::string, Context>> inProgress_;
  std::set<std::pair<std::string, Context>> recursed_;
  const Tree* current_ = nullptr;
};

}  // namespace

// On a CompileError both compiled and entry stay as they were, since they are written after the
// last throw.
Result<void> Compile(const Trees& trees, const std::string& name, CompiledMap& compiled,
                     const Compiled*& entry) {
  try {
    Compiler compiler(trees, compiled);
    const Compiled* result = compiler.Call(name, Context{}, "");
    // Asked of the entry alone: a called template may end elsewhere, as its caller goes on from
    // that context.
    if (result->end.state != State::Text) {
      throw CompileError(result->tree->file + ": template \"" + name +
                         "\" ends in a non-text context: " + DescribeContext(result->end));
    }
    // Call looks in compiled first, so none of these keys is there yet. Moving the unique_ptr
    // leaves the copy in place, which keeps entry and the targets stored in nodes valid.
    for (auto& [key, value] : compiler.TakeFresh()) compiled.emplace(key, std::move(value));
    entry = result;
    return {};
  } catch (const CompileError& e) {
    return Error{ErrorCode::kInvalid, e.what()};
  }
}

}  // namespace zeltra::html::detail
