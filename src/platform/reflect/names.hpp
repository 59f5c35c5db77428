// Names derived from the program's own identifiers: a type's name, snake case and
// English plurals, as the store names its tables and columns.
#pragma once

#include <string>
#include <string_view>

namespace zeltra::reflect {

// "CoordinatorID" -> "coordinator_id", "TheBossId" -> "the_boss_id": a word starts at
// an upper-case letter that follows a lower-case letter or digit, or that begins a
// run of capitals followed by a lower-case letter ("HTMLPage" -> "html_page").
std::string SnakeCase(std::string_view name);

// The English plural of a lower-case word or snake-case name, by its last word:
// "class" -> "classes", "activity" -> "activities", "the_boss" -> "the_bosses".
std::string Plural(std::string_view name);

// The unqualified name of T as written in the source ("Teacher" for zeltra::orm::Teacher).
template <typename T>
constexpr std::string_view TypeName() {
  std::string_view pretty = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "T = ";
  auto start = pretty.find(marker) + marker.size();
  auto end = pretty.find_first_of(";]", start);
  std::string_view qualified = pretty.substr(start, end - start);
  auto colon = qualified.rfind("::");
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 2);
}

// The table of a record type: its name in snake case, made plural.
template <typename T>
std::string TableName() {
  return Plural(SnakeCase(TypeName<T>()));
}

}  // namespace zeltra::reflect
