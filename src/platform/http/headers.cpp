/*
 * Keeps header fields in one flat list of name and value pairs and finds them by a linear scan
 * that ignores ASCII case. Names are stored as they were given; only the comparison folds them.
 * Repeated names are separate entries, so reading, replacing and deleting all go through the same
 * EqualFold test.
 */
#include "platform/http/headers.hpp"

#include <algorithm>
#include <tuple>

namespace zeltra::http {

// The sizes are compared first because std::equal reads as many characters of b as a has. Bytes
// outside A to Z compare unchanged, whatever the locale.
bool EqualFold(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The new field goes to the end: after A and B, setting A leaves B, A.
void Headers::Set(std::string_view name, std::string_view value) {
  if (Has(name)) Del(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  // Room for a usual answer's fields at once, instead of growing by ones and twos.
  if (fields_.capacity() == 0) fields_.reserve(8);
  fields_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                       std::forward_as_tuple(value));
}

// An absent name and an empty value look the same here; Has tells them apart.
std::string Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) values.push_back(value);
  }
  return values;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& field) { return EqualFold(field.first, name); });
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& field) { return EqualFold(field.first, name); });
}

}  // namespace zeltra::http
