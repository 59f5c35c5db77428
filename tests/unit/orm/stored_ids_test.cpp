// Finding stored records by id, whether their ids lie close together or far apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orm/workload.hpp"

namespace zeltra::orm {
namespace {

struct Row {
  std::uint64_t ID = 0;
};

TEST(StoredIDs, FindsEachRecordAndNoOtherWhereverTheIdsLie) {
  const std::vector<std::vector<std::uint64_t>> lists = {
      {},
      {1},
      {3, 1, 2},
      {7, 9, 12, 40},                 // some deleted between
      {5, 1'000'000, 4'294'967'295},  // far apart: through the hash map
  };
  for (const auto& ids : lists) {
    std::vector<Row> rows;
    for (std::uint64_t id : ids) rows.push_back({id});
    const StoredIDs stored(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(stored.Find(rows[i].ID), i) << rows[i].ID;
      EXPECT_TRUE(stored.Holds(rows[i].ID));
      EXPECT_FALSE(stored.Deleted(rows[i].ID));
    }
    for (std::uint64_t other : {std::uint64_t(0), std::uint64_t(4), std::uint64_t(8),
                                std::uint64_t(41), std::uint64_t(999'999), ~std::uint64_t(0)}) {
      EXPECT_EQ(stored.Find(other), StoredIDs::kNone) << other;
      EXPECT_EQ(stored.Deleted(other), other != 0) << other;
    }
  }
}

}  // namespace
}  // namespace zeltra::orm
