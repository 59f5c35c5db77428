// The checks of what a form left in a record, with the words the office reads when
// one fails (see form_rules.hpp for the rules themselves).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orm/form_rules.hpp"
#include "orm/names.hpp"
#include "platform/error/error.hpp"

namespace zeltra::orm {

// Weekly hours within the range a form may give.
inline Result<void> CheckHours(std::int64_t hours) {
  if (ValidHours(hours)) return {};
  return Error(ErrorCode::kInvalid, "the hours " + std::to_string(hours) + " are not between " +
                                        std::to_string(kMinHours) + " and " +
                                        std::to_string(kMaxHours));
}

// A name that is not blank: a posted name of spaces only, or a blank one stored
// before the rule and not given, fails; `field` says which name.
inline Result<void> CheckName(std::string_view field, std::string_view value) {
  if (!BlankName(value)) return {};
  return Error(ErrorCode::kInvalid,
               "the " + std::string(field) + " may not be empty or spaces only");
}

}  // namespace zeltra::orm
