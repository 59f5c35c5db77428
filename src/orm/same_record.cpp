#include "orm/same_record.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace zeltra::orm {

std::vector<std::uint32_t> FirstRowsOfKeys(std::size_t count,
                                           const std::function<std::string(std::size_t)>& keyOf,
                                           const std::unordered_set<std::string>& stored) {
  assert(count < kStoredRecord);
  std::vector<std::uint32_t> first(count);
  // The rows whose key is not stored, by the hash of their key, then in file order.
  std::vector<std::pair<std::size_t, std::uint32_t>> hashed;
  hashed.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    first[i] = i;
    const std::string key = keyOf(i);
    if (key.empty()) continue;
    if (stored.contains(key)) {
      first[i] = kStoredRecord;
      continue;
    }
    hashed.emplace_back(std::hash<std::string>{}(key), i);
  }
  std::sort(hashed.begin(), hashed.end());
  // Within rows of one hash, each takes the first of them with its very key.
  for (auto group = hashed.begin(); group != hashed.end();) {
    auto end = std::find_if(group, hashed.end(),
                            [&](const auto& row) { return row.first != group->first; });
    if (end - group > 1) {
      std::vector<std::pair<std::string, std::uint32_t>> keys;  // distinct, first rows
      for (auto row = group; row != end; ++row) {
        std::string key = keyOf(row->second);
        auto same = std::find_if(keys.begin(), keys.end(),
                                 [&](const auto& known) { return known.first == key; });
        if (same == keys.end()) {
          keys.emplace_back(std::move(key), row->second);
        } else {
          first[row->second] = same->second;
        }
      }
    }
    group = end;
  }
  return first;
}

}  // namespace zeltra::orm
