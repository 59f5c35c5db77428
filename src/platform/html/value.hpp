// The values a template reads: a small type-erased view over the caller's data.
// Records described with Boost.Describe are read in place, never copied; only the
// results of member functions are owned, and whatever is read out of an owned
// value keeps its owner alive.
#pragma once

#include <boost/core/demangle.hpp>
#include <boost/describe.hpp>
#include <boost/mp11.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/reflect/traits.hpp"

namespace zeltra::html {

// A URL the program vouches for: inserted into URL attributes without the scheme
// check that every other value gets.
struct TrustedURL {
  std::string URL;
};

enum class Kind : std::uint8_t {
  Nil,  // no value: an absent optional, the data of a page that has none
  Bool,
  Int,
  Uint,
  Float,
  String,
  TrustedURL,
  Time,
  List,
  Map,
  Record,
};

class Value;
struct TypeOps;

namespace detail {

class Output;

// Writes a string as element text (escaped) and an integer as its digits.
void AppendText(std::string_view s, Output& out);
void AppendDigits(std::int64_t n, Output& out);
void AppendDigits(std::uint64_t n, Output& out);

}  // namespace detail

// Where a data member may be written by its entry's `emit`, without a Value made
// for it: a string only as element text, an integer wherever digits need no
// escaping. Most of what a page prints takes that way.
enum PlainWhere : std::uint8_t {
  kPlainNowhere = 0,
  kPlainInText = 1,
  kPlainAsDigits = 2,
};

// One data member or callable member function of a record.
struct FieldEntry {
  std::string_view name;
  const TypeOps* owner = nullptr;
  Value (*get)(const void* object) = nullptr;  // data member
  // A string or integer data member, or a member function without arguments that
  // gives one: writes it where `plain` says it may. A function's failure throws.
  void (*emit)(const void* object, detail::Output& out) = nullptr;
  std::uint8_t plain = kPlainNowhere;
  // Member function: fills `out`; throws on a wrong argument or its own failure.
  void (*call)(const void* object, std::span<const Value> args, Value& out) = nullptr;
  int arity = 0;
};

// Visits one element: the index or key and the element; false stops the walk.
using VisitFn = bool (*)(void* context, const Value& key, const Value& element);

// What the engine can do with one C++ type.
struct TypeOps {
  Kind kind = Kind::Nil;
  std::string name;                                   // for messages
  std::vector<FieldEntry> fields;                     // Record
  std::size_t (*size)(const void* object) = nullptr;  // List, Map
  // Walks a List in order or a Map in key order; false when stopped.
  bool (*forEach)(const void* object, void* context, VisitFn visit) = nullptr;
  // Element by index (List) or key (Map); false with `error` set when out of range
  // or when the key has the wrong kind. A missing map key gives the zero value.
  bool (*index)(const void* object, const Value& key, Value& out, std::string& error) = nullptr;
  // A List of described records side by side (a std::vector of them): where the
  // first one is, how far apart they are, and their operations, so that a range
  // steps through them without a call per element. For a list of handles that
  // read as records (std::vector<store::One<R>>), these are the handles, and
  // `heldRecord` gives the record one of them reads as.
  const void* (*records)(const void* object) = nullptr;
  std::size_t recordSize = 0;
  const TypeOps* (*recordOps)() = nullptr;
  const void* (*heldRecord)(const void* handle) = nullptr;

  // The data member or member function called `name`, or nullptr.
  const FieldEntry* Find(std::string_view name) const;
};

class Value {
 public:
  Value() = default;

  static Value Bool(bool b) {
    Value v(Kind::Bool);
    v.num_.b = b;
    return v;
  }
  static Value Int(std::int64_t i) {
    Value v(Kind::Int);
    v.num_.i = i;
    return v;
  }
  static Value Uint(std::uint64_t u) {
    Value v(Kind::Uint);
    v.num_.u = u;
    return v;
  }
  static Value Float(double f) {
    Value v(Kind::Float);
    v.num_.f = f;
    return v;
  }
  // A view: `s` must outlive the value (or `owner` must own it).
  static Value String(std::string_view s, std::shared_ptr<const void> owner = nullptr) {
    Value v(Kind::String);
    v.ptr_ = s.data();
    v.len_ = s.size();
    v.owner_ = std::move(owner);
    return v;
  }
  static Value Trusted(std::string_view s, std::shared_ptr<const void> owner = nullptr) {
    Value v = String(s, std::move(owner));
    v.kind_ = Kind::TrustedURL;
    return v;
  }
  static Value Time(std::int64_t nanosSinceEpoch) {
    Value v(Kind::Time);
    v.num_.i = nanosSinceEpoch;
    return v;
  }
  static Value Object(const void* object, const TypeOps* ops) {
    Value v(ops->kind);
    v.ptr_ = object;
    v.ops_ = ops;
    return v;
  }
  // A string the value owns itself.
  static Value OwnedString(std::string s) {
    auto owned = std::make_shared<const std::string>(std::move(s));
    std::string_view view = *owned;
    return String(view, std::move(owned));
  }

  Kind kind() const { return kind_; }
  bool isNil() const { return kind_ == Kind::Nil; }
  bool boolean() const { return num_.b; }
  std::int64_t integer() const { return num_.i; }
  std::uint64_t unsignedInteger() const { return num_.u; }
  double floating() const { return num_.f; }
  std::int64_t timeNanos() const { return num_.i; }
  std::string_view string() const { return {static_cast<const char*>(ptr_), len_}; }
  const void* object() const { return ptr_; }
  const TypeOps* ops() const { return ops_; }
  const std::shared_ptr<const void>& owner() const { return owner_; }

  // Keeps `owner` alive as long as this value (for values read out of an owned one).
  void shareOwner(const std::shared_ptr<const void>& owner) {
    if (owner && !owner_) owner_ = owner;
  }

  // Go's truth: false, 0, "", empty list or map and nil are false.
  bool Truth() const;

  // The type's name for messages ("string", "Teacher", "std::vector<Class>").
  std::string TypeName() const;

 private:
  explicit Value(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::Nil;
  union {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double f;
  } num_{};
  const void* ptr_ = nullptr;
  std::size_t len_ = 0;
  const TypeOps* ops_ = nullptr;
  std::shared_ptr<const void> owner_;
};

// ---------------------------------------------------------------------------
// From C++ types to values.

namespace detail {

// Short name of a record type: the demangled name without its namespaces.
std::string ShortTypeName(const char* mangled);

// A member function called with arguments it cannot take.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowArgument(std::string message);

}  // namespace detail

template <class T>
Value ValueOf(const T& v);

// A value views what it reads, and a temporary is gone before the value is read:
// only the kinds that a value copies (numbers, times, values) may be temporaries.
template <class T>
requires(!std::is_arithmetic_v<T> && !reflect::IsTimePoint<T>::value &&
         !std::is_same_v<T, Value>) Value ValueOf(const T&& v)
= delete;

template <class T>
const TypeOps& OpsOf();

// Whether the engine can read values of type T.
template <class T>
inline constexpr bool kReadable =
    std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::string_view> || std::is_same_v<T, TrustedURL> ||
    std::is_same_v<T, Value> || reflect::IsTimePoint<T>::value || reflect::IsOptional<T>::value ||
    reflect::IsVector<T>::value || reflect::IsMap<T>::value || reflect::Described<T> ||
    reflect::Indirect<T>;

namespace detail {

// Converts a template argument to a member function's parameter.
template <class P>
P ArgumentAs(const Value& v, std::string_view function, int position) {
  using A = std::remove_cvref_t<P>;
  auto fail = [&](const char* want) {
    ThrowArgument("wrong type for value; expected " + std::string(want) + "; got " + v.TypeName() +
                  " (argument " + std::to_string(position) + " of " + std::string(function) + ")");
  };
  if constexpr (std::is_same_v<A, Value>) {
    return v;
  } else if constexpr (std::is_same_v<A, bool>) {
    if (v.kind() != Kind::Bool) fail("bool");
    return v.boolean();
  } else if constexpr (std::is_integral_v<A>) {
    if (v.kind() == Kind::Int) {
      if (!std::in_range<A>(v.integer())) fail("an integer in range");
      return static_cast<A>(v.integer());
    }
    if (v.kind() == Kind::Uint) {
      if (!std::in_range<A>(v.unsignedInteger())) fail("an integer in range");
      return static_cast<A>(v.unsignedInteger());
    }
    fail("integer");
    return A{};
  } else if constexpr (std::is_floating_point_v<A>) {
    if (v.kind() == Kind::Float) return static_cast<A>(v.floating());
    if (v.kind() == Kind::Int) return static_cast<A>(v.integer());
    if (v.kind() == Kind::Uint) return static_cast<A>(v.unsignedInteger());
    fail("number");
    return A{};
  } else if constexpr (std::is_same_v<A, std::string> || std::is_same_v<A, std::string_view>) {
    if (v.kind() != Kind::String && v.kind() != Kind::TrustedURL) fail("string");
    return A(v.string());
  } else {
    static_assert(std::is_same_v<A, Value>, "parameter type not offered to templates");
  }
}

template <class A>
inline constexpr bool kPassable =
    std::is_same_v<std::remove_cvref_t<A>, Value> || std::is_arithmetic_v<std::remove_cvref_t<A>> ||
    std::is_same_v<std::remove_cvref_t<A>, std::string> ||
    std::is_same_v<std::remove_cvref_t<A>, std::string_view>;

// Takes ownership of a member function's result.
template <class R>
Value Owned(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_arithmetic_v<T> || reflect::IsTimePoint<T>::value) {
    return ValueOf(result);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Value::OwnedString(std::forward<R>(result));
  } else {
    auto kept = std::make_shared<const T>(std::forward<R>(result));
    Value v = ValueOf(*kept);
    v.shareOwner(kept);
    return v;
  }
}

// Member functions offered to templates: const, non-void, arguments the engine can
// pass, a result it can read.
template <class F>
struct MethodTraits {
  static constexpr bool kOffered = false;
};
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...) const> {
  static constexpr bool kOffered =
      !std::is_void_v<R> && kReadable<std::remove_cvref_t<R>> && (kPassable<A> && ...);
  static constexpr int kArity = sizeof...(A);
  using Result = R;
};
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...) const noexcept> : MethodTraits<R (C::*)(A...) const> {};

template <class T, class D>
Value GetMember(const void* object) {
  return ValueOf(static_cast<const T*>(object)->*D::pointer);
}

// Writes a string as element text, an integer as its digits.
template <class M>
void EmitPlain(const M& value, Output& out) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view>) {
    AppendText(value, out);
  } else if constexpr (std::is_signed_v<M>) {
    AppendDigits(std::int64_t(value), out);
  } else {
    AppendDigits(std::uint64_t(value), out);
  }
}

template <class T, class D>
void EmitMember(const void* object, Output& out) {
  EmitPlain(static_cast<const T*>(object)->*D::pointer, out);
}

// Where a member of type M may be written plainly.
template <class M>
inline constexpr std::uint8_t kPlain =
    std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view> ? kPlainInText
    : std::is_integral_v<M> && !std::is_same_v<M, bool>                   ? kPlainAsDigits
                                                                          : kPlainNowhere;

// A member function without arguments whose result is a string or an integer:
// writes the result where `plain` says it may, without a Value made for it.
template <class T, class D>
void EmitCallResult(const void* object, Output& out) {
  const auto result = (static_cast<const T*>(object)->*D::pointer)();
  EmitPlain(result, out);
}

template <class T, class D, class... A>
struct Caller {
  template <class F, std::size_t... I>
  static void Call(F fn, const T& object, std::span<const Value> args, Value& out,
                   std::index_sequence<I...>) {
    if (args.size() != sizeof...(A)) {
      ThrowArgument("wrong number of args for " + std::string(D::name) + ": want " +
                    std::to_string(sizeof...(A)) + " got " + std::to_string(args.size()));
    }
    out = Owned((object.*fn)(ArgumentAs<A>(args[I], D::name, int(I) + 1)...));
  }
};

template <class T, class D, class C, class R, class... A>
void CallMember(R (C::*fn)(A...) const, const void* object, std::span<const Value> args,
                Value& out) {
  Caller<T, D, A...>::Call(fn, *static_cast<const T*>(object), args, out,
                           std::index_sequence_for<A...>{});
}

template <class T, class D, class C, class R, class... A>
void CallMember(R (C::*fn)(A...) const noexcept, const void* object, std::span<const Value> args,
                Value& out) {
  Caller<T, D, A...>::Call(fn, *static_cast<const T*>(object), args, out,
                           std::index_sequence_for<A...>{});
}

template <class T, class D>
void CallDescribed(const void* object, std::span<const Value> args, Value& out) {
  CallMember<T, D>(D::pointer, object, args, out);
}

// Fills `ops` in place: its entries point back at it.
template <class T>
void FillRecordOps(TypeOps& ops) {
  using namespace boost::describe;
  ops.kind = Kind::Record;
  ops.name = ShortTypeName(typeid(T).name());
  const TypeOps* self = &ops;
  boost::mp11::mp_for_each<describe_members<T, mod_public | mod_inherited>>([&](auto d) {
    using D = decltype(d);
    using M = std::remove_cvref_t<decltype(std::declval<const T&>().*D::pointer)>;
    static_assert(kReadable<M>, "a described member's type is not readable by templates");
    FieldEntry entry{D::name, self, &GetMember<T, D>};
    if constexpr (kPlain<M> != kPlainNowhere) {
      entry.emit = &EmitMember<T, D>;
      entry.plain = kPlain<M>;
    }
    ops.fields.push_back(entry);
  });
  boost::mp11::mp_for_each<describe_members<T, mod_public | mod_inherited | mod_function>>(
      [&](auto d) {
        using D = decltype(d);
        using Traits = MethodTraits<std::remove_cv_t<decltype(D::pointer)>>;
        if constexpr (Traits::kOffered) {
          FieldEntry entry{
              D::name, self, nullptr, nullptr, kPlainNowhere, &CallDescribed<T, D>, Traits::kArity};
          using R = std::remove_cvref_t<typename Traits::Result>;
          if constexpr (Traits::kArity == 0 && kPlain<R> != kPlainNowhere) {
            entry.emit = &EmitCallResult<T, D>;
            entry.plain = kPlain<R>;
          }
          ops.fields.push_back(entry);
        }
      });
}

template <class T>
TypeOps MakeListOps() {
  using E = typename T::value_type;
  TypeOps ops;
  ops.kind = Kind::List;
  ops.name = boost::core::demangle(typeid(T).name());
  ops.size = [](const void* o) { return static_cast<const T*>(o)->size(); };
  ops.forEach = [](const void* o, void* context, VisitFn visit) {
    const T& list = *static_cast<const T*>(o);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if constexpr (std::is_same_v<E, bool>) {
        if (!visit(context, Value::Int(std::int64_t(i)), Value::Bool(list[i]))) return false;
      } else {
        if (!visit(context, Value::Int(std::int64_t(i)), ValueOf(list[i]))) return false;
      }
    }
    return true;
  };
  ops.index = [](const void* o, const Value& key, Value& out, std::string& error) {
    const T& list = *static_cast<const T*>(o);
    std::uint64_t at = 0;
    if (key.kind() == Kind::Int && key.integer() >= 0) {
      at = std::uint64_t(key.integer());
    } else if (key.kind() == Kind::Uint) {
      at = key.unsignedInteger();
    } else if (key.kind() == Kind::Int) {
      error = "index out of range: " + std::to_string(key.integer());
      return false;
    } else {
      error = "cannot index slice/array with type " + key.TypeName();
      return false;
    }
    if (at >= list.size()) {
      error = "index out of range: " + std::to_string(at);
      return false;
    }
    if constexpr (std::is_same_v<E, bool>) {
      out = Value::Bool(list[at]);
    } else {
      out = ValueOf(list[at]);
    }
    return true;
  };
  using R = typename reflect::HeldRecord<E>::type;
  if constexpr (reflect::Described<R>) {
    ops.records = [](const void* o) -> const void* { return static_cast<const T*>(o)->data(); };
    ops.recordSize = sizeof(E);
    ops.recordOps = [] { return &OpsOf<R>(); };
    if constexpr (reflect::Indirect<E>) {
      ops.heldRecord = [](const void* handle) -> const void* {
        return &**static_cast<const E*>(handle);
      };
    }
  }
  return ops;
}

template <class T>
TypeOps MakeMapOps() {
  using K = typename T::key_type;
  using V = typename T::mapped_type;
  static_assert(std::is_same_v<K, std::string> || std::is_integral_v<K>,
                "map keys offered to templates are strings or integers");
  TypeOps ops;
  ops.kind = Kind::Map;
  ops.name = boost::core::demangle(typeid(T).name());
  ops.size = [](const void* o) { return static_cast<const T*>(o)->size(); };
  ops.forEach = [](const void* o, void* context, VisitFn visit) {
    for (const auto& [k, v] : *static_cast<const T*>(o)) {
      if (!visit(context, ValueOf(k), ValueOf(v))) return false;
    }
    return true;
  };
  ops.index = [](const void* o, const Value& key, Value& out, std::string& error) {
    const T& map = *static_cast<const T*>(o);
    static const V kZero{};
    typename T::const_iterator found;
    if constexpr (std::is_same_v<K, std::string>) {
      if (key.kind() != Kind::String) {
        error = "value has type " + key.TypeName() + "; should be string";
        return false;
      }
      found = map.find(std::string(key.string()));
    } else {
      if (key.kind() == Kind::Int && std::in_range<K>(key.integer())) {
        found = map.find(K(key.integer()));
      } else if (key.kind() == Kind::Uint && std::in_range<K>(key.unsignedInteger())) {
        found = map.find(K(key.unsignedInteger()));
      } else if (key.kind() == Kind::Int || key.kind() == Kind::Uint) {
        found = map.end();
      } else {
        error = "value has type " + key.TypeName() + "; should be an integer";
        return false;
      }
    }
    out = ValueOf(found == map.end() ? kZero : found->second);
    return true;
  };
  return ops;
}

}  // namespace detail

// The operations for T, built once per type (thread-safe static).
template <class T>
const TypeOps& OpsOf() {
  if constexpr (reflect::Described<T>) {
    static TypeOps ops;
    static const bool filled = (detail::FillRecordOps<T>(ops), true);
    (void)filled;
    return ops;
  } else if constexpr (reflect::IsVector<T>::value) {
    static const TypeOps ops = detail::MakeListOps<T>();
    return ops;
  } else {
    static_assert(reflect::IsMap<T>::value, "no template operations for this type");
    static const TypeOps ops = detail::MakeMapOps<T>();
    return ops;
  }
}

// A value reading `v` in place: `v` must outlive it.
template <class T>
Value ValueOf(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value::Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return Value::Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    return Value::Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Value::Float(double(v));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return Value::String(v);
  } else if constexpr (std::is_same_v<T, TrustedURL>) {
    return Value::Trusted(v.URL);
  } else if constexpr (reflect::IsTimePoint<T>::value) {
    return Value::Time(
        std::chrono::duration_cast<std::chrono::nanoseconds>(v.time_since_epoch()).count());
  } else if constexpr (reflect::IsOptional<T>::value) {
    return v ? ValueOf(*v) : Value();
  } else if constexpr (reflect::Indirect<T>) {
    return ValueOf(*v);
  } else if constexpr (reflect::IsVector<T>::value || reflect::IsMap<T>::value ||
                       reflect::Described<T>) {
    return Value::Object(&v, &OpsOf<T>());
  } else {
    static_assert(kReadable<T>, "this type is not readable by templates");
  }
}

}  // namespace zeltra::html
