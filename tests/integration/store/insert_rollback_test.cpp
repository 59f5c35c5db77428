// A write and its hooks are one transaction: a hook that fails after the insert
// leaves nothing behind.
#include <gtest/gtest.h>

#include <boost/describe.hpp>
#include <stdexcept>
#include <string>

#include "platform/store/db.hpp"
#include "support/test_database.hpp"

namespace zeltra::store {
namespace {

constexpr const char* kDatabase = "zeltra_insert_rollback_test";

struct Probe : RecordBase {
  std::string Name;
  void AfterCreate(const DB&) {
    if (Name == "fail") throw std::runtime_error("hook failed");
  }
};
BOOST_DESCRIBE_STRUCT(Probe, (RecordBase), (Name))

TEST(TransactionTest, FailingHookRollsBackTheInsert) {
  DB db = testing::FreshDatabase(kDatabase);
  ASSERT_EQ(db.Migrate<Probe>().Err(), std::nullopt);

  Probe kept;
  kept.Name = "kept";
  EXPECT_EQ(db.Create(kept).Err(), std::nullopt);
  Probe failing;
  failing.Name = "fail";
  EXPECT_THROW(db.Create(failing), std::runtime_error);

  EXPECT_EQ(testing::QueryColumn(kDatabase, "SELECT name FROM probes"),
            std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace zeltra::store
