// The order of the pages' lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/unicode/unicode.hpp"

namespace zeltra::api {

// Sorts by the lower-cased text of `key`, compared byte by byte (so accented
// letters come after "z"); not stable. Each key is lower-cased once, not at every
// comparison.
template <class R, class Owner>
void SortByLowered(std::vector<R>& records, std::string Owner::*key) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    order.emplace_back(unicode::ToLower(records[i].*key), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<R> sorted;
  sorted.reserve(records.size());
  for (auto& entry : order) sorted.push_back(std::move(records[entry.second]));
  records = std::move(sorted);
}

}  // namespace zeltra::api
