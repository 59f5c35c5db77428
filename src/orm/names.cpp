/*
 * Blankness is decided in one place, BlankName, which both display functions here and the form
 * check CheckName rely on.
 */
#include "orm/names.hpp"

#include "platform/unicode/unicode.hpp"

namespace zeltra::orm {

bool BlankName(std::string_view name) {
  return unicode::IsBlank(name);
}

std::string ShownName(std::string_view name) {
  return std::string(BlankName(name) ? kNoName : name);
}

std::string FullName(std::string_view surname, std::string_view name) {
  // A blank surname leaves the placeholder case to ShownName; parts that are kept are not trimmed.
  if (BlankName(surname)) return ShownName(name);
  if (BlankName(name)) return std::string(surname);
  std::string full(surname);
  full += ' ';
  full += name;
  return full;
}

}  // namespace zeltra::orm
