// Form names that a record type declares for some of its own members, next to the
// record, at namespace scope zeltra or above:
//
//   template <> struct zeltra::forms::FormNames<Class> {
//     static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
//         {"CoordinatorID", "coordinator_id"}, {"MinuterID", "minuter_id"}};
//   };
//
// Each pair is member name, form name. A member with a declared form name is
// reachable only by that name. An entry may also name an embedded block by its
// type's unqualified name.
#pragma once

#include <string_view>

namespace zeltra::forms {

template <class T>
struct FormNames {};

// The form name of member `member` of T.
template <class T>
constexpr std::string_view FormName(std::string_view member) {
  if constexpr (requires { FormNames<T>::kNames; }) {
    for (const auto& [own, form] : FormNames<T>::kNames) {
      if (own == member) return form;
    }
  }
  return member;
}

}  // namespace zeltra::forms
