/*
 * Renders a compiled template by walking its nodes recursively over a data value and appending to
 * an Output. walk() first tries a short path that writes values through cached field entries, and
 * hands what it declines to node(), which evaluates pipelines through command(), chain(), field()
 * and builtin(). The cache is filled in field(), so a field not yet looked up takes the long way.
 * Variables live on one stack, which blocks and calls cut back to the height they found. The
 * current template, pipeline and line are kept for error messages; an error ends the run as an
 * exception.
 */
#include "detail/exec.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detail/funcs.hpp"

namespace zeltra::html::detail {
namespace {

// Calls nested deeper than this are taken for runaway recursion.
constexpr int kMaxDepth = 1000;
// The limit covers what is gathered in an Args: for a method its arguments and the piped value,
// for printf the format as well. Built-ins that read their arguments one by one, such as eq and
// and, do not count against it.
constexpr std::size_t kMaxArgs = 16;

// Arguments of one call, without a heap allocation.
class Args {
 public:
  // False means the array is full and the value was not stored. Executor::push() turns that into
  // an error, so code there should add arguments through it and not call this directly.
  bool Push(Value v) {
    if (n_ == kMaxArgs) return false;
    values_[n_++] = std::move(v);
    return true;
  }
  // The span points into this object, so it must not outlive the Args or be kept by the function
  // called.
  std::span<const Value> Span() const { return {values_.data(), n_}; }
  std::size_t Size() const { return n_; }

 private:
  std::array<Value, kMaxArgs> values_;
  std::size_t n_ = 0;
};

// The state of one run. fail() throws from any depth and nothing puts depth_, current_, pipe_ or
// vars_ back on the way out, so an Executor that has thrown must not be used again.
class Executor {
 public:
  explicit Executor(Output& out) : out_(out) {}

  // call() pushes a $ of its own, so while the entry template runs the stack holds two, both with
  // the same data, and the look-up finds the upper one.
  void Run(const Compiled& entry, const Value& data) {
    vars_.push_back({"$", data});
    call(entry, data);
  }

 private:
  // How a node list ended. Break and Continue stop each enclosing list in turn until a range body
  // takes them; if and with pass them on after dropping their variables.
  enum class Flow { Normal, Break, Continue };

  // The name is a view of text held elsewhere: the literal "$" or a name from the compiled
  // pipeline. That text must outlive the entry.
  struct Var {
    std::string_view name;
    Value value;
  };

  // --- errors -------------------------------------------------------------

  std::string where() const {
    std::string w = current_ ? current_->tree->file : std::string();
    w += ":" + std::to_string(line_) + ": executing \"";
    if (current_) w += current_->tree->name;
    w += "\"";
    if (pipe_) w += " at <{{" + pipe_->source + "}}>";
    w += ": ";
    return w;
  }
  [[noreturn]] void fail(const std::string& message) const { throw ExecError(where() + message); }

  void push(Args& args, Value v) {
    if (!args.Push(std::move(v)))
      fail("too many arguments (at most " + std::to_string(kMaxArgs) + ")");
  }

  // --- walking --------------------------------------------------------------

  void call(const Compiled& target, const Value& dot) {
    // The entry template counts as depth 1, so 1000 nested calls run and the 1001st fails. Each
    // level also recurses on the native stack, so raising the limit needs more of that too.
    if (++depth_ > kMaxDepth)
      fail("exceeded maximum template depth (" + std::to_string(kMaxDepth) + ")");
    const Compiled* outer = current_;
    current_ = &target;
    // A called template sees only $ (its data), not the caller's variables.
    std::size_t mark = vars_.size();
    vars_.push_back({"$", dot});
    // The Flow is dropped here, so a break or continue that reaches the end of a called template
    // does not touch a range in its caller.
    walk(target.root, dot);
    vars_.resize(mark);
    current_ = outer;
    --depth_;
  }

  Flow walk(const std::vector<Node>& list, const Value& dot) {
    for (const Node& n : list) {
      // Text and plain field values make up most of a page: keep them out of node().
      if (n.type == Node::Type::Text) {
        out_.Append(n.text);
        continue;
      }
      // When emitKnown() returns false it must have written nothing, since node() then writes the
      // whole value. It also declares nothing, so an action that declares variables must come
      // without n.operand.
      if (n.type == Node::Type::Action && n.operand && emitKnown(n, dot)) continue;
      Flow f = node(n, dot);
      if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
  }

  // The entry `name` found before, when `receiver` is a record of the type it was
  // found in: used straight away, without the general machinery.
  static const FieldEntry* knownEntry(const FieldName& name, const Value& receiver) {
    if (receiver.kind() != Kind::Record) return nullptr;
    const FieldEntry* entry = name.cache.load(std::memory_order_acquire);
    return entry && entry->owner == receiver.ops() ? entry : nullptr;
  }

  // What an if, with, range or action on a field chain or a variable reads, when
  // each field is a data member found before in a record of the same type: the
  // record that holds the last field (`held` keeps one reached through the chain),
  // or for a variable alone its value; and the last field's entry, null for a
  // variable alone.
  struct Known {
    const Value* receiver = nullptr;
    const FieldEntry* entry = nullptr;
  };
  // The result borrows: its receiver may point at dot, at `held` or into vars_. Use it before
  // `held` goes away and before a variable is pushed, which can move the stack.
  std::optional<Known> known(const Operand& operand, const Value& dot, Value& held) const {
    const Value* at = &dot;
    if (operand.type == Operand::Type::Variable) {
      at = findVariable(operand.text);
      if (!at) return std::nullopt;
    }
    const std::vector<FieldName>& chain = operand.chain;
    // An empty chain is answered with the start value itself. For a variable that is its value;
    // there is no field to look up.
    if (chain.empty()) return Known{at, nullptr};
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const FieldEntry* step = knownEntry(chain[i], *at);
      if (!step || !step->get) return std::nullopt;
      // For .A.B the loop reads A into `held` and B is then looked up in it. On longer chains `at`
      // already points at `held`; read() builds its result before the assignment replaces the old
      // value, so this overlap is harmless.
      held = read(*step, *at);
      at = &held;
    }
    const FieldEntry* entry = knownEntry(chain.back(), *at);
    if (!entry) return std::nullopt;
    return Known{at, entry};
  }

  // Writes the value of an action on a field chain or a variable when it is known;
  // false leaves it to node().
  bool emitKnown(const Node& n, const Value& dot) {
    const Operand& operand = *n.operand;
    // The commonest action, {{.Name}}, without anything to hold.
    if (operand.type == Operand::Type::Field && operand.chain.size() == 1) {
      const FieldEntry* entry = knownEntry(operand.chain[0], dot);
      if (!entry) return false;
      // emit is not given the escaper, so it may be used just when entry and node share a plain
      // bit. An entry with get and such a bit must have emit set, as it is called here untested.
      if (entry->get && (entry->plain & n.plain)) {
        entry->emit(dot.object(), out_);
        return true;
      }
      return emitEntry(n, *entry, dot);
    }
    Value held;
    auto k = known(operand, dot, held);
    if (!k) return false;
    if (!k->entry) {
      EmitValue(*k->receiver, n.escaper, out_, scratch_);
      return true;
    }
    return emitEntry(n, *k->entry, *k->receiver);
  }

  // Writes the field `entry` of `record` for `n`, when it can without the general
  // machinery.
  bool emitEntry(const Node& n, const FieldEntry& entry, const Value& record) {
    if (entry.emit && (entry.plain & n.plain)) {
      if (entry.get) {
        entry.emit(record.object(), out_);
        return true;
      }
      // A member function may fail: it does as it would through node().
      try {
        entry.emit(record.object(), out_);
      } catch (const ExecError&) {
        throw;
      } catch (const std::exception& e) {
        // The short path does not go through node(), so line_ and pipe_ still tell of earlier
        // work. They are set now, when a message needs them, which spares the successful case the
        // stores.
        line_ = n.line;
        pipe_ = n.pipe.get();
        fail("error calling " + std::string(entry.name) + ": " + e.what());
      }
      return true;
    }
    // Without get the entry is a member function, and its result would need the escaper: left to
    // node(), with nothing written yet.
    if (!entry.get) return false;
    // The value is written at once while `record` is alive, so it needs no share in the owner,
    // unlike one returned by read().
    EmitValue(entry.get(record.object()), n.escaper, out_, scratch_);
    return true;
  }

  // The data member `entry` of `record`, which keeps alive what `record` keeps.
  static Value read(const FieldEntry& entry, const Value& record) {
    Value v = entry.get(record.object());
    v.shareOwner(record.owner());
    return v;
  }

  // The value of an operand that calls nothing, when it is known (see known()).
  [[gnu::noinline]] std::optional<Value> knownValue(const Operand& operand,
                                                    const Value& dot) const {
    switch (operand.type) {
      case Operand::Type::Dot:
        return dot;
      case Operand::Type::Literal:
        return operand.literal;
      case Operand::Type::String:
        return Value::String(operand.text);
      case Operand::Type::Field:
      case Operand::Type::Variable: {
        Value held;
        auto k = known(operand, dot, held);
        if (!k) return std::nullopt;
        if (!k->entry) return *k->receiver;
        if (!k->entry->get) return std::nullopt;
        return read(*k->entry, *k->receiver);
      }
      // Functions, parenthesised pipelines and a bare nil end here. The callers then evaluate the
      // operand in full, so nothing with an effect may be run before giving up.
      default:
        return std::nullopt;
    }
  }

  // `eq` of two known operands that compare without an error; otherwise nothing,
  // and the pipeline gives the value or the error as usual.
  std::optional<bool> knownEqual(const Command& eq, const Value& dot) const {
    // args[0] is eq itself, so the operands are 1 and 2; simpleEq must stand for a command with
    // exactly that shape.
    auto a = knownValue(eq.args[1], dot);
    if (!a) return std::nullopt;
    auto b = knownValue(eq.args[2], dot);
    if (!b) return std::nullopt;
    std::string error;
    // An error text is thrown away here. The pipeline compares the same operands again and reports
    // it with its position.
    return Equal(*a, *b, error);
  }

  // The value of the pipeline of an if, with or range.
  Value condition(const Node& n, const Value& dot, bool declare) {
    // The commonest, {{range .Rows}} and {{if .Name}}, without anything to hold.
    if (n.operand && n.operand->type == Operand::Type::Field && n.operand->chain.size() == 1) {
      const FieldEntry* entry = knownEntry(n.operand->chain[0], dot);
      if (entry && entry->get) return read(*entry, dot);
      return pipeline(*n.pipe, dot, declare);
    }
    // These shortcuts ignore `declare`. An if or with that declares a variable must therefore have
    // neither simpleEq nor n.operand set, or its body would not find the variable.
    if (n.pipe->simpleEq) {
      if (auto same = knownEqual(n.pipe->cmds[0], dot)) return Value::Bool(*same);
    } else if (n.operand) {
      if (auto v = knownValue(*n.operand, dot)) return std::move(*v);
    }
    return pipeline(*n.pipe, dot, declare);
  }

  // The long way for an action that is just a field chain: it skips pipeline() and so has to set
  // pipe_ itself. Null is the right value to go back to, because no pipeline is open while nodes
  // are walked.
  void emitField(const Node& n, const Value& dot) {
    const auto& names = n.pipe->cmds[0].args[0].chain;
    line_ = n.line;
    pipe_ = n.pipe.get();
    EmitValue(chain(dot, names, {}, dot, nullptr), n.escaper, out_, scratch_);
    pipe_ = nullptr;
  }

  // Handles one node by the general rules. line_ is set before anything that can fail, so that
  // messages give the line of this node.
  Flow node(const Node& n, const Value& dot) {
    switch (n.type) {
      case Node::Type::Text:
        out_.Append(n.text);
        return Flow::Normal;
      case Node::Type::Action: {
        line_ = n.line;
        if (n.pipe->simpleField) {
          emitField(n, dot);
          return Flow::Normal;
        }
        Value v = pipeline(*n.pipe, dot, true);
        // A declaring action prints nothing. Its variables stay on the stack until the enclosing
        // block, range pass or template cuts it back.
        if (n.pipe->decls.empty()) EmitValue(v, n.escaper, out_, scratch_);
        return Flow::Normal;
      }
      case Node::Type::If:
      case Node::Type::With: {
        line_ = n.line;
        // Taken before the condition, so a variable declared in it is seen by both branches and
        // dropped after them.
        std::size_t mark = vars_.size();
        Value v = condition(n, dot, true);
        Flow f;
        if (v.Truth()) {
          // with makes the value the new dot. The body holds a reference to `v`, which is why `v`
          // stays a local here until the walk is over.
          f = walk(n.list, n.type == Node::Type::With ? v : dot);
        } else {
          f = walk(n.elseList, dot);
        }
        vars_.resize(mark);
        return f;
      }
      case Node::Type::Range:
        return range(n, dot);
      case Node::Type::Template: {
        line_ = n.line;
        // A template node without a pipeline gets a nil value as its data, not the caller's dot.
        Value v = n.pipe ? pipeline(*n.pipe, dot, true) : Value();
        call(*n.target, v);
        return Flow::Normal;
      }
      case Node::Type::Break:
        return Flow::Break;
      case Node::Type::Continue:
        return Flow::Continue;
    }
    return Flow::Normal;
  }

  // One range's variables: slots after the mark, set on each pass.
  struct Loop {
    Executor* self;
    const Node* node;
    const Value* owner;
    // Slots are indexes and not pointers, because declarations in the body can make vars_ grow and
    // move. bodyMark is the height with the loop variables on it, to which each pass returns.
    std::size_t keySlot = 0, elemSlot = 0, decls = 0, bodyMark = 0;
    bool any = false;
  };

  // One pass of a range's body; false when it breaks out.
  bool pass(Loop& l, const Value& key, const Value& elem) {
    l.any = true;
    // Elements of an owned list keep the list alive (copied only then).
    Value owned;
    const Value* e = &elem;
    if (l.owner->owner()) {
      owned = elem;
      owned.shareOwner(l.owner->owner());
      e = &owned;
    }
    if (l.decls == 1) vars_[l.elemSlot].value = *e;
    if (l.decls == 2) {
      vars_[l.keySlot].value = key;
      vars_[l.elemSlot].value = *e;
    }
    // The body's dot is `*e` and not the variable's slot, which may move during the walk. Continue
    // needs no case of its own: it has already ended the list, and only Break stops the loop.
    Flow f = walk(l.node->list, *e);
    // Variables declared in the body last one pass.
    if (vars_.size() != l.bodyMark) vars_.resize(l.bodyMark);
    return f != Flow::Break;
  }

  // Evaluates the list, runs the body for each element, and runs the else list when there was
  // none. A break in the body ends here, while one in the else list is returned and acts on an
  // enclosing range.
  Flow range(const Node& n, const Value& dot) {
    line_ = n.line;
    std::size_t mark = vars_.size();
    // Nothing is declared here, since the names of a range stand for key and element and not for
    // the list.
    Value v = condition(n, dot, false);
    const auto& decls = n.pipe->decls;
    bool any = false;
    switch (v.kind()) {
      case Kind::Nil:
        break;
      case Kind::List:
      case Kind::Map: {
        Loop loop{this, &n, &v};
        // With assignment no slots are pushed, and slot() finds the variables that already exist,
        // so they keep the last values after the loop.
        if (!n.pipe->assign) {
          for (const auto& d : decls) vars_.push_back({d, Value()});
        }
        // A single name takes the element; with two, the first takes the key. For $i, $e declared
        // at mark 3, the slots are 3 and 4 and bodyMark is 5.
        if (decls.size() == 1) loop.elemSlot = slot(decls[0]);
        if (decls.size() == 2) {
          loop.keySlot = slot(decls[0]);
          loop.elemSlot = slot(decls[1]);
        }
        loop.decls = decls.size();
        loop.bodyMark = vars_.size();
        const TypeOps& ops = *v.ops();
        if (ops.records) {
          // Records side by side: step through them here.
          const char* at = static_cast<const char*>(ops.records(v.object()));
          const TypeOps* recordOps = ops.recordOps();
          std::size_t count = ops.size(v.object());
          // Held records lie apart in memory: the next one is fetched while this
          // one is written, so that a list of them reads about as fast as records
          // side by side.
          const char* end = at + count * ops.recordSize;
          auto record = [&ops, recordOps, end](const char* element) {
            if (!ops.heldRecord) return Value::Object(element, recordOps);
            // The element itself must be read to find its held record, so the last one is skipped.
            // With 3 elements of 24 bytes `end` is at + 72, which is where `next` lands on the
            // last pass.
            if (const char* next = element + ops.recordSize; next != end) {
              const char* held = static_cast<const char*>(ops.heldRecord(next));
              __builtin_prefetch(held);
              __builtin_prefetch(held + 64);
            }
            return Value::Object(ops.heldRecord(element), recordOps);
          };
          // Set here because the first loop below does not go through pass(). It stays true after
          // a break on the first element, so the else list is not run.
          loop.any = count > 0;
          // An owned list is kept out of this loop: its elements need the share in the owner that
          // pass() gives them.
          if (loop.decls == 0 && !v.owner()) {
            // The commonest range, {{range .Rows}}: nothing to set on each pass.
            for (std::size_t i = 0; i < count; ++i, at += ops.recordSize) {
              Flow f = walk(n.list, record(at));
              if (vars_.size() != loop.bodyMark) vars_.resize(loop.bodyMark);
              if (f == Flow::Break) break;
            }
          } else {
            for (std::size_t i = 0; i < count; ++i, at += ops.recordSize) {
              Value key = loop.decls == 2 ? Value::Int(std::int64_t(i)) : Value();
              if (!pass(loop, key, record(at))) break;
            }
          }
        } else {
          // The callback captures nothing, so the loop state travels through the void pointer.
          // pass() sets `any`, which stays false when there are no elements.
          ops.forEach(v.object(), &loop, [](void* p, const Value& key, const Value& elem) {
            auto& l = *static_cast<Loop*>(p);
            return l.self->pass(l, key, elem);
          });
        }
        any = loop.any;
        break;
      }
      default:
        fail("range can't iterate over " + describeValue(v));
    }
    // The loop variables go before the else list runs, so it does not see them.
    vars_.resize(mark);
    if (!any) {
      Flow f = walk(n.elseList, dot);
      vars_.resize(mark);
      return f;
    }
    return Flow::Normal;
  }

  // Variable names are short and all begin with "$": compared from the end, in
  // line, they differ at the first byte read, where a call to memcmp cost more than
  // the rest of the look-up.
  static bool sameName(std::string_view a, std::string_view b) {
    // After this test $row and $col are still equal in length, and the first bytes compared, w and
    // l, settle it.
    if (a.size() != b.size()) return false;
    for (std::size_t i = a.size(); i-- > 0;) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // The index of the innermost variable of that name, for writing to it. It is an error if there
  // is none, so an assignment cannot create a variable.
  std::size_t slot(std::string_view name) {
    for (std::size_t i = vars_.size(); i-- > 0;) {
      if (sameName(vars_[i].name, name)) return i;
    }
    fail("undefined variable: " + std::string(name));
  }

  // Used in error text, so a long value is cut: 50 bytes become the first 40 and "...", then the
  // type name in brackets.
  static std::string describeValue(const Value& v) {
    std::string out;
    PrintValue(v, out);
    if (out.size() > 40) out = out.substr(0, 40) + "...";
    return out + " (" + v.TypeName() + ")";
  }

  // --- evaluation -----------------------------------------------------------

  Value pipeline(const Pipeline& p, const Value& dot, bool declare) {
    const Pipeline* outer = pipe_;
    pipe_ = &p;
    Value value;
    // Kept apart from the value because a nil result is still a piped argument for the next
    // command.
    bool hasValue = false;
    for (const Command& cmd : p.cmds) {
      // In .Name | printf "%s" the second command gets the name as `final`, its last argument.
      // `final` points at `value`, which is replaced once the command has returned.
      value = command(cmd, dot, hasValue ? &value : nullptr);
      hasValue = true;
    }
    if (declare) {
      // Names are bound after all commands have run, so a pipeline that redeclares a name reads
      // the outer variable of that name.
      for (const auto& d : p.decls) {
        if (p.assign) {
          vars_[slot(d)].value = value;
        } else {
          vars_.push_back({d, value});
        }
      }
    }
    // After a nested pipeline, later errors must name the enclosing one again.
    pipe_ = outer;
    return value;
  }

  // Rejects arguments, written or piped, for an operand that cannot take them. Without it they
  // would be dropped silently.
  void notAFunction(const Command& cmd, const Value* final, std::string_view what) {
    if (cmd.args.size() > 1 || final) {
      fail("can't give argument to non-function " + std::string(what));
    }
  }

  // Runs one command of a pipeline; `final` is the result of the one before, or null for the
  // first. args must hold at least the operand itself, or the count for `rest` would wrap around.
  Value command(const Command& cmd, const Value& dot, const Value* final) {
    const Operand& first = cmd.args[0];
    std::span<const Operand> rest(cmd.args.data() + 1, cmd.args.size() - 1);
    switch (first.type) {
      case Operand::Type::Field:
        return chain(dot, first.chain, rest, dot, final);
      case Operand::Type::Variable:
        if (first.chain.empty()) {
          notAFunction(cmd, final, first.text);
          return variable(first.text);
        }
        return chain(variable(first.text), first.chain, rest, dot, final);
      case Operand::Type::Pipe:
        if (first.chain.empty()) {
          notAFunction(cmd, final, "(" + first.pipe->source + ")");
          return pipeline(*first.pipe, dot, true);
        }
        return chain(pipeline(*first.pipe, dot, true), first.chain, rest, dot, final);
      case Operand::Type::Function:
        return builtin(first, rest, dot, final);
      case Operand::Type::Nil:
        fail("nil is not a command");
      case Operand::Type::Dot:
        notAFunction(cmd, final, ".");
        return dot;
      case Operand::Type::Literal:
        notAFunction(cmd, final, "a constant");
        return first.literal;
      case Operand::Type::String:
        notAFunction(cmd, final, "a string");
        return Value::String(first.text);
    }
    return Value();
  }

  // Returns a copy, so the value stays good when evaluating further arguments pushes variables and
  // moves the stack.
  Value variable(std::string_view name) {
    if (const Value* value = findVariable(name)) return *value;
    fail("undefined variable: " + std::string(name));
  }

  // The innermost variable of that name, or nullptr.
  const Value* findVariable(std::string_view name) const {
    for (std::size_t i = vars_.size(); i-- > 0;) {
      if (sameName(vars_[i].name, name)) return &vars_[i].value;
    }
    return nullptr;
  }

  // Evaluates an operand in argument position. Unlike in command(), nil is allowed, and a function
  // or method named here gets no arguments unless it stands in parentheses.
  Value arg(const Operand& op, const Value& dot) {
    switch (op.type) {
      case Operand::Type::Dot:
        return dot;
      case Operand::Type::Nil:
        return Value();
      case Operand::Type::Literal:
        return op.literal;
      case Operand::Type::String:
        return Value::String(op.text);
      case Operand::Type::Field:
        return chain(dot, op.chain, {}, dot, nullptr);
      case Operand::Type::Variable:
        if (op.chain.empty()) return variable(op.text);
        return chain(variable(op.text), op.chain, {}, dot, nullptr);
      case Operand::Type::Pipe: {
        Value v = pipeline(*op.pipe, dot, true);
        if (op.chain.empty()) return v;
        return chain(v, op.chain, {}, dot, nullptr);
      }
      case Operand::Type::Function:
        return builtin(op, {}, dot, nullptr);
    }
    return Value();
  }

  // receiver.A.B ... with `args` (and the piped `final`) going to the last step.
  Value chain(const Value& receiver, const std::vector<FieldName>& names,
              std::span<const Operand> args, const Value& dot, const Value* final) {
    // names must not be empty. For .A.B.C x, A and B are read without arguments and x goes to C
    // alone.
    if (names.size() == 1) return field(receiver, names[0], args, dot, final);
    Value at = field(receiver, names[0], {}, dot, nullptr);
    for (std::size_t i = 1; i + 1 < names.size(); ++i) at = field(at, names[i], {}, dot, nullptr);
    return field(at, names.back(), args, dot, final);
  }

  // One step of a chain. Which rule applies depends on the receiver: a record is searched for a
  // member, a map is indexed with the name as a string key, and nil or another kind is an error.
  Value field(const Value& receiver, const FieldName& name, std::span<const Operand> args,
              const Value& dot, const Value* final) {
    bool hasArgs = !args.empty() || final;
    switch (receiver.kind()) {
      case Kind::Record: {
        const TypeOps* ops = receiver.ops();
        const FieldEntry* entry = name.cache.load(std::memory_order_acquire);
        // The cache holds one entry, for the type seen last. A record of another type fails the
        // owner test, is looked up and takes the place over, so mixed types cost look-ups but give
        // right results.
        if (!entry || entry->owner != ops) {
          entry = ops->Find(name.name);
          if (!entry) fail("can't evaluate field " + name.name + " in type " + ops->name);
          // The release store pairs with the acquire loads here and in knownEntry(): a thread that
          // sees the pointer also sees what was written before it was stored.
          name.cache.store(entry, std::memory_order_release);
        }
        if (entry->get) {
          if (hasArgs) fail(name.name + " has arguments but cannot be invoked as function");
          Value v = entry->get(receiver.object());
          v.shareOwner(receiver.owner());
          return v;
        }
        Args values;
        // Arguments are evaluated before the try block, so an error in one of them is not reported
        // as an error of this method.
        for (const Operand& a : args) push(values, arg(a, dot));
        if (final) push(values, *final);
        Value out;
        try {
          entry->call(receiver.object(), values.Span(), out);
        } catch (const ArgumentError& e) {
          fail(e.what());
        } catch (const ExecError&) {
          // An ExecError goes on unchanged; fail() would put a second position in front of its
          // message.
          throw;
        } catch (const std::exception& e) {
          fail("error calling " + name.name + ": " + e.what());
        }
        return out;
      }
      case Kind::Map: {
        if (hasArgs) fail(name.name + " is not a method but has arguments");
        Value out;
        std::string error;
        if (!receiver.ops()->index(receiver.object(), Value::String(name.name), out, error)) {
          fail("can't evaluate field " + name.name + " in type " + receiver.TypeName() + ": " +
               error);
        }
        out.shareOwner(receiver.owner());
        return out;
      }
      case Kind::Nil:
        fail("nil value evaluating ." + name.name);
      default:
        fail("can't evaluate field " + name.name + " in type " + receiver.TypeName());
    }
  }

  // --- built-in functions ---------------------------------------------------

  Value builtin(const Operand& fn, std::span<const Operand> args, const Value& dot,
                const Value* final) {
    std::size_t count = args.size() + (final ? 1 : 0);
    // The piped value comes after the written ones: in 3 | lt 2, nth(0) is 2 and nth(1) is 3,
    // giving true. Check the count first, since an index past the arguments reads `final` even
    // when it is null. Each call evaluates the argument again, so call it once per argument.
    auto nth = [&](std::size_t i) { return i < args.size() ? arg(args[i], dot) : *final; };
    auto want = [&](std::size_t n) {
      if (count != n) {
        fail("wrong number of args for " + fn.text + ": want " + std::to_string(n) + " got " +
             std::to_string(count));
      }
    };
    switch (fn.function) {
      case Builtin::And:
      case Builtin::Or: {
        if (count == 0) fail("wrong number of args for " + fn.text + ": want at least 1 got 0");
        bool isAnd = fn.function == Builtin::And;
        Value v;
        for (std::size_t i = 0; i < count; ++i) {
          v = nth(i);
          // and stops at the first argument that is not true, or at the first that is. The
          // argument itself is returned, not a Bool, and those after it are not evaluated.
          if (v.Truth() != isAnd) return v;
        }
        return v;
      }
      case Builtin::Not:
        want(1);
        return Value::Bool(!nth(0).Truth());
      case Builtin::Len: {
        want(1);
        Value v = nth(0);
        switch (v.kind()) {
          case Kind::Nil:
            return Value::Int(0);
          case Kind::String:
          case Kind::TrustedURL:
            return Value::Int(std::int64_t(v.string().size()));
          case Kind::List:
          case Kind::Map:
            return Value::Int(std::int64_t(v.ops()->size(v.object())));
          default:
            fail("error calling len: len of type " + v.TypeName());
        }
      }
      case Builtin::Index: {
        if (count == 0) fail("wrong number of args for index: want at least 1 got 0");
        Value v = nth(0);
        // Each key applies to the result of the one before, so index x 1 2 takes item 2 of item 1.
        // Without keys the value comes back unchanged.
        for (std::size_t i = 1; i < count; ++i) {
          Value key = nth(i);
          if (v.kind() == Kind::String) {
            std::string error;
            std::uint64_t at = 0;
            // A negative Int must not reach the conversion, where it would become a huge index; it
            // fails in the last branch with the wrong types.
            if (key.kind() == Kind::Int && key.integer() >= 0)
              at = std::uint64_t(key.integer());
            else if (key.kind() == Kind::Uint)
              at = key.unsignedInteger();
            else
              fail("error calling index: cannot index string with " + key.TypeName());
            if (at >= v.string().size()) {
              fail("error calling index: index out of range: " + std::to_string(at));
            }
            // The result is the byte's number: index "abc" 1 gives 98. The cast keeps bytes above
            // 127 positive where char is signed.
            v = Value::Int(static_cast<unsigned char>(v.string()[at]));
            continue;
          }
          if (v.kind() != Kind::List && v.kind() != Kind::Map) {
            fail("error calling index: can't index item of type " + v.TypeName());
          }
          Value out;
          std::string error;
          if (!v.ops()->index(v.object(), key, out, error)) fail("error calling index: " + error);
          // The item may lie inside its container, so it takes a share in the owner before `v`,
          // which holds that owner, is overwritten.
          out.shareOwner(v.owner());
          v = std::move(out);
        }
        return v;
      }
      case Builtin::Printf:
      case Builtin::Print:
      case Builtin::Println: {
        Args values;
        for (std::size_t i = 0; i < count; ++i) push(values, nth(i));
        std::string text;
        if (fn.function == Builtin::Printf) {
          if (count == 0) fail("wrong number of args for printf: want at least 1 got 0");
          const Value& format = values.Span()[0];
          if (format.kind() != Kind::String) {
            fail("wrong type for value; expected string; got " + format.TypeName());
          }
          Sprintf(format.string(), values.Span().subspan(1), text);
        } else {
          Sprint(values.Span(), fn.function == Builtin::Println, text);
        }
        // `text` is a local, so the result has to own its characters.
        return Value::OwnedString(std::move(text));
      }
      case Builtin::Eq:
      case Builtin::Ne: {
        if (count < 2) fail("missing argument for comparison");
        if (fn.function == Builtin::Ne) want(2);
        Value first = nth(0);
        std::string error;
        for (std::size_t i = 1; i < count; ++i) {
          auto eq = Equal(first, nth(i), error);
          if (!eq) fail("error calling " + fn.text + ": " + error);
          // eq is true when the first argument equals any later one: eq 3 1 3 fails on 1 and
          // matches on 3. Arguments after a match are not evaluated. For ne, held to two
          // arguments, a match means false.
          if (*eq) return Value::Bool(fn.function == Builtin::Eq);
        }
        return Value::Bool(fn.function == Builtin::Ne);
      }
      case Builtin::Lt:
      case Builtin::Le:
      case Builtin::Gt:
      case Builtin::Ge: {
        want(2);
        // Both are evaluated in written order before any swap, so the order of effects and errors
        // is the same for all four comparisons.
        Value a = nth(0), b = nth(1);
        std::string error;
        bool swap = fn.function == Builtin::Gt || fn.function == Builtin::Le;
        // gt 3 2 asks whether 2 < 3 and is true; le 2 2 asks whether 2 < 2, gets false and turns
        // it into true.
        auto less = swap ? Less(b, a, error) : Less(a, b, error);
        if (!less) fail("error calling " + fn.text + ": " + error);
        // le is !(b < a), ge is !(a < b).
        bool result = (fn.function == Builtin::Lt || fn.function == Builtin::Gt) ? *less : !*less;
        return Value::Bool(result);
      }
    }
    return Value();
  }

  Output& out_;
  // Working space lent to each EmitValue() call and kept for the whole run.
  Scratch scratch_;
  // The variables in scope, innermost last. Look-ups go from the end, so an inner name hides an
  // outer one.
  std::vector<Var> vars_;
  // Null until the first call(), which where() allows for.
  const Compiled* current_ = nullptr;
  const Pipeline* pipe_ = nullptr;
  int line_ = 0;
  int depth_ = 0;
};

}  // namespace

// Each run gets its own Executor, so variables and error state are not shared between runs. If it
// throws, what was already appended to `out` is not taken back here.
void Execute(const Compiled& entry, const Value& data, Output& out) {
  Executor(out).Run(entry, data);
}

}  // namespace zeltra::html::detail
