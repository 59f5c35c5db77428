// JSON of described records: one conversion for every type described with
// Boost.Describe. A record is an object with one key per data member, named as the
// member, bases' members first, in declaration order; member functions are left
// out. An absent optional (an unloaded list, a missing time) is null; a date-time
// is RFC 3339 text in the local zone, with fractional seconds only where they are
// not zero, and the zero time_point is the zero time "0001-01-01T00:00:00Z".
//
//   boost::json::value v = json::FromRecord(someClass);
//   std::string body = json::Line(v);   // serialized, with a line feed
#pragma once

#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <boost/mp11.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/reflect/traits.hpp"

namespace zeltra::json {

using Time = std::chrono::system_clock::time_point;

// RFC 3339 text of a time, as described above.
std::string FormatTime(Time t);

// The value serialized, followed by a line feed. Inside strings "<", ">", "&",
// U+2028 and U+2029 are written as \u escapes, so that the text is safe inside
// HTML and script too, and bytes that are not UTF-8 become \ufffd.
std::string Line(const boost::json::value& v);

template <class T>
boost::json::value FromRecord(const T& v);

namespace detail {

template <class T>
void addMembers(boost::json::object& out, const T& record) {
  namespace bd = boost::describe;
  boost::mp11::mp_for_each<bd::describe_members<T, bd::mod_public | bd::mod_inherited>>(
      [&](auto member) { out.emplace(member.name, FromRecord(record.*member.pointer)); });
}

}  // namespace detail

template <class T>
boost::json::value FromRecord(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return boost::json::value(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return boost::json::value(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return boost::json::value(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return boost::json::value(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return boost::json::value(boost::json::string(std::string_view(v)));
  } else if constexpr (reflect::IsTimePoint<T>::value) {
    return boost::json::value(FormatTime(std::chrono::time_point_cast<Time::duration>(v)));
  } else if constexpr (reflect::IsOptional<T>::value) {
    if (!v) return boost::json::value(nullptr);
    return FromRecord(*v);
  } else if constexpr (reflect::Indirect<T>) {
    return FromRecord(*v);
  } else if constexpr (reflect::IsVector<T>::value) {
    boost::json::array out;
    out.reserve(v.size());
    for (const auto& element : v) out.push_back(FromRecord(element));
    return out;
  } else {
    static_assert(reflect::Described<T>, "a type JSON cannot write");
    boost::json::object out;
    detail::addMembers(out, v);
    return out;
  }
}

}  // namespace zeltra::json
