// The order of the pages' lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/unicode/unicode.hpp"

namespace zeltra::api {

// Sorts by the key `keyOf` gives each record, made once per record rather than at
// every comparison; records with equal keys keep their order.
template <class R, class KeyOf>
void SortByKey(std::vector<R>& records, KeyOf keyOf) {
  using Key = std::decay_t<std::invoke_result_t<KeyOf&, const R&>>;
  std::vector<std::pair<Key, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) order.emplace_back(keyOf(records[i]), i);
  std::sort(order.begin(), order.end());
  std::vector<R> sorted;
  sorted.reserve(records.size());
  for (auto& entry : order) sorted.push_back(std::move(records[entry.second]));
  records = std::move(sorted);
}

// Sorts by the lower-cased text of `keys`, the first deciding, compared byte by
// byte (so accented letters come after "z"); records alike keep their order.
template <class R, class... Owners>
void SortByLowered(std::vector<R>& records, std::string Owners::*... keys) {
  SortByKey(records, [&](const R& record) {
    std::string key;
    // A separator below every letter, so that "Rossi" + "Anna" sorts before "Rossini".
    ((key += unicode::ToLower(record.*keys), key += '\x01'), ...);
    return key;
  });
}

}  // namespace zeltra::api
