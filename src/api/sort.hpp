// The order of the pages' lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/unicode/unicode.hpp"

namespace zeltra::api {

// Sorts by the lower-cased text of `keys`, the first deciding, compared byte by
// byte (so accented letters come after "z"); records alike keep their order. Each
// key is lower-cased once, not at every comparison.
template <class R, class... Owners>
void SortByLowered(std::vector<R>& records, std::string Owners::*... keys) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string key;
    // A separator below every letter, so that "Rossi" + "Anna" sorts before "Rossini".
    ((key += unicode::ToLower(records[i].*keys), key += '\x01'), ...);
    order.emplace_back(std::move(key), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<R> sorted;
  sorted.reserve(records.size());
  for (auto& entry : order) sorted.push_back(std::move(records[entry.second]));
  records = std::move(sorted);
}

}  // namespace zeltra::api
