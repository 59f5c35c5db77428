// When two records of a list are the same one to the office: teachers by their user
// name, classes and subjects by their name, compared as the lists' search compares
// them (letter case and the spaces around them aside). The imports use it to find
// rows that repeat a stored record or an earlier row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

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

// What each of `count` rows repeats, found before anything is written: for row i,
// kStoredRecord when `stored` holds its key, or else the first row with its key (i
// itself when none before it has). A row with the empty key repeats nothing. The
// keys are only hashed, and made again where two rows' hashes meet, so that a long
// file costs a few bytes a row beside its own text.
constexpr std::uint32_t kStoredRecord = std::numeric_limits<std::uint32_t>::max();
std::vector<std::uint32_t> FirstRowsOfKeys(std::size_t count,
                                           const std::function<std::string(std::size_t)>& keyOf,
                                           const std::unordered_set<std::string>& stored);

// The same for the records that the rows of `rows` would make.
template <class T>
std::vector<std::uint32_t> FirstRowsOfRecords(const datasource::Importer& rows,
                                              const std::unordered_set<std::string>& stored) {
  return FirstRowsOfKeys(
      rows.Size(), [&](std::size_t i) { return SameRecordKey<T>(rows.Records()[i]); }, stored);
}

}  // namespace zeltra::orm
