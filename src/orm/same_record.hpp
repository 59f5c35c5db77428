// When two records of a list are the same one to the office: teachers by their user
// name, classes and subjects by their name, compared as the lists' search compares
// them (letter case and the spaces around them aside). The imports use it to find
// rows that repeat a stored record or an earlier row.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "datasource/importer.hpp"
#include "orm/records.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::orm {

inline std::string SameRecordKey(std::string_view text) {
  constexpr std::string_view kSpace = " \t";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return unicode::ToLower(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}
inline std::string SameRecordKey(const Teacher& teacher) {
  return SameRecordKey(teacher.Username);
}
inline std::string SameRecordKey(const Class& schoolClass) {
  return SameRecordKey(schoolClass.Name);
}
inline std::string SameRecordKey(const Subject& subject) {
  return SameRecordKey(subject.Name);
}

// The key of the record an imported row would make: for a teacher, that of the user
// name its name and surname give; for a class or subject, that of its name. A row
// without those fields gives the empty key.
template <class T>
std::string SameRecordKey(const datasource::Row& row) {
  auto field = [&](const char* key) { return std::string(row.Find(key).value_or("")); };
  if constexpr (std::is_same_v<T, Teacher>) {
    Teacher teacher;
    teacher.Name = field("name");
    teacher.Surname = field("surname");
    return SameRecordKey(teacher.GenerateUsername());
  } else {
    return SameRecordKey(field("name"));
  }
}

}  // namespace zeltra::orm
