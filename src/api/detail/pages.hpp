// What the page handlers share besides answering: the sort of their lists and the
// decoding of posted forms.
#pragma once

#include "platform/forms/decode.hpp"
#include "platform/http/guard.hpp"
#include "platform/http/request.hpp"
#include "platform/unicode/unicode.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zeltra::api {

// Sorts by the lower-cased text of `key`, compared byte by byte; each key is
// lower-cased once, not at every comparison.
template <class R, class Owner>
void sortByLowered(std::vector<R>& records, std::string Owner::*key) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    order.emplace_back(unicode::ToLower(records[i].*key), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<R> sorted;
  sorted.reserve(records.size());
  for (auto& [lowered, i] : order) sorted.push_back(std::move(records[i]));
  records = std::move(sorted);
}

// Parses the posted form and decodes it onto `record`; a failure fails the request.
template <class R>
void decodeForm(const http::Request& r, R& record) {
  auto posted = r.PostForm();
  if (!posted) http::Panic("the form could not be parsed");
  if (auto error = forms::Decode(record, *posted)) http::Panic(error->message);
}

}  // namespace zeltra::api
