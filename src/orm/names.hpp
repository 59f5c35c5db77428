// The rule for names and how pages show them. A name must hold more than white
// space; one stored before that rule may still be blank, and is shown as kNoName so
// that a link to its record still has text.
#pragma once

#include <string>
#include <string_view>

namespace zeltra::orm {

inline constexpr std::string_view kNoName = "(no name)";

// Whether `name` is empty or white space only, as the forms' pattern sees it.
bool BlankName(std::string_view name);

// `name`, or kNoName when it is blank.
std::string ShownName(std::string_view name);

// A person's name in the order of the lists, surname first, without a blank part;
// kNoName when both are blank.
std::string FullName(std::string_view surname, std::string_view name);

}  // namespace zeltra::orm
