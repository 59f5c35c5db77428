// Decoding posted form fields onto a record described with Boost.Describe.
//
// Each posted name is split on "."; each part names a field at its level by its
// form name (FormNames, else the member's own name), compared under Unicode simple
// case folding. A record's fields are searched in declaration order: each described
// base (an embedded block) contributes its own fields and then itself, under its
// type's unqualified name, before the record's own members; the first match wins.
// A list of records takes a decimal index part (Classes.0.Name) and grows to reach
// it, up to kMaxListIndex. Reachable kinds: bool, std::string, integers, floating
// point, date-time (RFC 3339), nested records, std::optional and std::vector of
// these (std::optional<std::vector<R>> for relation lists), and handles that read as
// records, alone or in a list; others are unreachable.
//
// A single-valued field takes the last value posted under its name; a list of
// scalars is replaced by all its non-empty values, in order. An empty value (for a
// list: only empty values) leaves a field as it was. Decoding goes on after an error; the record
// may be partly filled when an error is returned.
#pragma once

#include <boost/describe.hpp>
#include <boost/mp11.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/forms/convert.hpp"
#include "platform/forms/form_names.hpp"
#include "platform/reflect/traits.hpp"

namespace zeltra::forms {

// Same as zeltra::http::Values: name to values, in the order they were sent.
using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

// Highest index a posted name may give a list of records: one name must not make
// the server allocate without limit.
inline constexpr std::size_t kMaxListIndex = 999;

// Most parts a posted name may have, and most list elements one decoding may add:
// records refer to each other (a class's teachers have classes), so without these
// one request could nest or grow records until the stack or the memory runs out.
inline constexpr std::size_t kMaxPathParts = 16;
inline constexpr std::size_t kMaxGrownElements = 10000;

namespace detail {

// One posted name on its way down the record.
struct Target {
  std::string_view name;
  std::vector<std::string_view> parts;
  const std::vector<std::string>& values;
  std::size_t& grown;  // list elements added so far by this decoding
};

std::vector<std::string_view> SplitPath(std::string_view name);
bool NameMatches(std::string_view part, std::string_view formName);
// A decimal index no greater than kMaxListIndex.
std::optional<std::size_t> ParseIndex(std::string_view part);
std::string InvalidPath(const Target& t);
std::string ConversionFailed(const Target& t);
std::string ConverterNotFound(const std::type_info& type);
std::string UnqualifiedTypeName(const std::type_info& type);
Result<void> Combine(const std::vector<std::string>& errors);

using reflect::IsOptional;
using reflect::IsVector;

template <class T>
concept Record = std::is_class_v<T> && reflect::Described<T> && !Scalar<T>;

template <class T>
concept ScalarList = IsVector<T>::value && Scalar<typename T::value_type>;

// A record, or a handle that reads as one (a belongs-to member, or an element of a
// list of shared records).
template <class T>
concept RecordOrHandle = Record<T> ||(reflect::Indirect<T>&& Record<typename T::held_type>);

template <class T>
concept RecordList = IsVector<T>::value && RecordOrHandle<typename T::value_type>;

template <class T>
concept Plain = Scalar<T> || Record<T> || ScalarList<T> || RecordList<T>;

// The kinds a posted name can reach; members of other kinds are skipped.
template <class T>
concept Reachable =
    Plain<T> ||(IsOptional<T>::value&& Plain<typename T::value_type>) || RecordOrHandle<T>;

// The posted value of a single-valued field, or nothing when it is empty.
inline std::optional<std::string_view> lastValue(const Target& t) {
  if (t.values.empty() || t.values.back().empty()) return std::nullopt;
  return std::string_view(t.values.back());
}

// What a posted name gives a scalar or a list of scalars: an error, nothing to
// set (empty values), or the new value.
template <class V>
struct Leaf {
  std::optional<std::string> error;
  std::optional<V> value;
};

template <Scalar V>
Leaf<V> leafValue(const Target& t) {
  auto text = lastValue(t);
  if (!text) return {};
  auto value = Convert<V>(*text);
  if (!value) return {ConversionFailed(t), std::nullopt};
  return {std::nullopt, std::move(value)};
}

template <ScalarList V>
Leaf<V> leafValue(const Target& t) {
  V list;
  for (const std::string& text : t.values) {
    if (text.empty()) continue;
    auto value = Convert<typename V::value_type>(text);
    if (!value) return {ConversionFailed(t), std::nullopt};
    list.push_back(std::move(*value));
  }
  if (list.empty()) return {};
  return {std::nullopt, std::move(list)};
}

// A record of type E named as a whole: records do not read themselves from text.
template <class E>
std::optional<std::string> namedWhole(const Target& t) {
  if (!lastValue(t)) return std::nullopt;
  return ConverterNotFound(typeid(E));
}

template <Record R>
std::optional<std::string> assignRecord(R& record, const Target& t, std::size_t i);

// Calls f(formName, field) for each reachable field of R in search order, until f
// returns true; returns whether one did.
template <Record R, class F>
bool visitFields(R& record, F& f) {
  namespace bd = boost::describe;
  bool done = false;
  boost::mp11::mp_for_each<bd::describe_bases<R, bd::mod_public>>([&](auto base) {
    using B = typename decltype(base)::type;
    if (done) return;
    if constexpr (Record<B>) {
      B& block = record;
      static const std::string blockName = UnqualifiedTypeName(typeid(B));
      done = visitFields(block, f) || f(FormName<R>(blockName), block);
    }
  });
  boost::mp11::mp_for_each<bd::describe_members<R, bd::mod_public>>([&](auto member) {
    using M = std::remove_reference_t<decltype(record.*member.pointer)>;
    if (done) return;
    if constexpr (!std::is_const_v<M> && Reachable<M>) {
      done = f(FormName<R>(member.name), record.*member.pointer);
    }
  });
  return done;
}

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

template <class M>
std::optional<std::string> assignPlainField(M& field, const Target& t, std::size_t i);

// Sets a field from the rest of the path, parts[i...]. An optional field comes into
// being only when something is set in it or a path reaches into it; a record held
// through a handle (a belongs-to member) is set in the owner's own copy.
template <class M>
std::optional<std::string> assignField(M& field, const Target& t, std::size_t i) {
  if constexpr (reflect::Indirect<M>) {
    using V = typename M::held_type;
    if (i == t.parts.size()) return namedWhole<V>(t);
    return assignRecord(field.Mutable(), t, i);
  } else {
    return assignPlainField(field, t, i);
  }
}

template <class M>
std::optional<std::string> assignPlainField(M& field, const Target& t, std::size_t i) {
  using V = typename Unwrapped<M>::type;
  constexpr bool kOptional = IsOptional<M>::value;
  const bool atEnd = i == t.parts.size();
  if constexpr (Scalar<V> || ScalarList<V>) {
    if (!atEnd) return InvalidPath(t);
    Leaf<V> leaf = leafValue<V>(t);
    if (leaf.value) field = std::move(*leaf.value);
    return leaf.error;
  } else if constexpr (Record<V>) {
    if (atEnd) return namedWhole<V>(t);
    if constexpr (kOptional) {
      if (!field) field.emplace();
      return assignRecord(*field, t, i);
    } else {
      return assignRecord(field, t, i);
    }
  } else {
    static_assert(RecordList<V>);
    using E = typename V::value_type;
    using R = typename reflect::HeldRecord<E>::type;
    if (atEnd) return namedWhole<R>(t);
    auto index = ParseIndex(t.parts[i]);
    if (!index) return InvalidPath(t);
    if (i + 1 == t.parts.size()) return namedWhole<R>(t);
    V* list = nullptr;
    if constexpr (kOptional) {
      list = field ? &*field : &field.emplace();
    } else {
      list = &field;
    }
    if (list->size() <= *index) {
      std::size_t added = *index + 1 - list->size();
      if (t.grown + added > kMaxGrownElements) return InvalidPath(t);
      t.grown += added;
      list->resize(*index + 1);
    }
    return assignField((*list)[*index], t, i + 1);
  }
}

template <Record R>
std::optional<std::string> assignRecord(R& record, const Target& t, std::size_t i) {
  std::optional<std::optional<std::string>> outcome;
  auto visit = [&](std::string_view formName, auto& field) {
    if (!NameMatches(t.parts[i], formName)) return false;
    outcome = assignField(field, t, i + 1);
    return true;
  };
  if (!visitFields(record, visit)) return InvalidPath(t);
  return *outcome;
}

}  // namespace detail

// Decodes every posted field onto `record`. On errors the message is the first
// error's text, followed by " (and 1 other error)" or " (and N other errors)".
template <detail::Record T>
Result<void> Decode(T& record, const Values& posted) {
  std::vector<std::string> errors;
  std::size_t grown = 0;
  for (const auto& [name, values] : posted) {
    detail::Target t{name, detail::SplitPath(name), values, grown};
    if (t.parts.size() > kMaxPathParts) {
      errors.push_back(detail::InvalidPath(t));
      continue;
    }
    if (auto error = detail::assignRecord(record, t, 0)) errors.push_back(std::move(*error));
  }
  return detail::Combine(errors);
}

}  // namespace zeltra::forms
