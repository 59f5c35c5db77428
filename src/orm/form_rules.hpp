// What a posted form may set on a record: the store and the bookkeeping own some
// fields, and the weekly hours have a range.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "orm/credential.hpp"
#include "platform/store/record_base.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::orm {

// The weekly hours a teacher's contract or an activity may give, as a form offers
// them: a figure outside is a slip (a minus sign, a year, a pasted cell).
inline constexpr std::int64_t kMinHours = 0;
inline constexpr std::int64_t kMaxHours = 99;

constexpr bool ValidHours(std::int64_t hours) {
  return hours >= kMinHours && hours <= kMaxHours;
}

// Whether `name` (a posted field's first part, as the form decoder matches it: under
// case folding) names a field of R that only the store or the bookkeeping writes: the
// common header, a teacher's current hours, the generated credential, or one of the
// embedded blocks as a whole.
template <class R>
bool IsSystemField(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kHeader = {"RecordBase", "CreatedAt",
                                                              "UpdatedAt", "DeletedAt"};
  static constexpr std::array<std::string_view, 4> kCredential = {"Credential", "Username",
                                                                  "Password", "Email"};
  auto any = [&](const auto& names) {
    for (std::string_view owned : names) {
      if (unicode::EqualFold(name, owned)) return true;
    }
    return false;
  };
  if (any(kHeader)) return true;
  if constexpr (std::is_base_of_v<Credential, R>) {
    if (any(kCredential)) return true;
  }
  if constexpr (requires(R r) { r.CurrHours; }) {
    if (unicode::EqualFold(name, "CurrHours")) return true;
  }
  return false;
}

}  // namespace zeltra::orm
