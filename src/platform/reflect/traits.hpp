// Type tests that the generic code over described records shares (JSON, forms,
// templates, the store): which members are optional, lists, maps, date-times,
// described records themselves or handles that read as one.
#pragma once

#include <boost/describe.hpp>
#include <chrono>
#include <concepts>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

namespace zeltra::reflect {

// The element type of a match is element_type (not type, which the base's
// std::integral_constant already names).
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using element_type = T;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using element_type = T;
};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
struct IsTimePoint : std::false_type {};
template <class D>
struct IsTimePoint<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

// A member that holds its record elsewhere and reads as that record (the store's
// belongs-to handle, store::One): the generic code reads through it, and writes
// through Mutable().
template <class T>
concept Indirect = requires(const T& v, T& m) {
  typename T::held_type;
  { *v } -> std::same_as<const typename T::held_type&>;
  { m.Mutable() } -> std::same_as<typename T::held_type&>;
};

// The record a list element is, or reads as when it is such a handle.
template <class E>
struct HeldRecord {
  using type = E;
};
template <Indirect E>
struct HeldRecord<E> {
  using type = typename E::held_type;
};

}  // namespace zeltra::reflect
