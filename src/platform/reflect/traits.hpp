// Type tests that the generic code over described records shares (JSON, forms):
// which members are optional, lists, date-times or described records themselves.
#pragma once

#include <boost/describe.hpp>

#include <chrono>
#include <optional>
#include <type_traits>
#include <vector>

namespace zeltra::reflect {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsTimePoint : std::false_type {};
template <class D>
struct IsTimePoint<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

}  // namespace zeltra::reflect
