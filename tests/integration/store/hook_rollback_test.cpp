// A write and its hooks form one transaction: the record's own statement runs on
// the transaction's connection, so hooks see it and a failing hook takes it back.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/store/db.hpp"
#include "platform/store/record_base.hpp"
#include "support/test_database.hpp"

namespace zeltra::store {

struct Note : RecordBase {
  std::string Text;
  std::string seen;  // not a column: what the hook read back through its handle

  void AfterSave(const DB& tx) {
    Note stored;
    if (tx.First(stored, ID).Err()) throw std::runtime_error("hook: own row not visible");
    seen = stored.Text;
    if (Text == "fail") throw std::runtime_error("hook failed");
  }
  void AfterDelete(const DB&) {
    if (Text == "keep") throw std::runtime_error("hook failed");
  }
};
BOOST_DESCRIBE_STRUCT(Note, (RecordBase), (Text))

// The same hooks failing through their result instead.
struct Entry : RecordBase {
  std::string Text;

  Result<void> AfterSave(const Tx&) {
    if (Text == "fail") return Error(ErrorCode::kInvalid, "hook refused");
    return {};
  }
  Result<void> AfterDelete(const Tx&) {
    if (Text == "keep") return Error(ErrorCode::kInvalid, "hook refused");
    return {};
  }
};
BOOST_DESCRIBE_STRUCT(Entry, (RecordBase), (Text))

namespace {

constexpr const char* kDatabase = "zeltra_hook_rollback_test";

std::vector<std::string> rows() {
  return testing::QueryColumn(
      kDatabase, "SELECT CONCAT_WS(',', id, text, deleted_at IS NULL) FROM notes ORDER BY id");
}

TEST(HookRollbackTest, FailingHookTakesBackTheRecordsOwnStatement) {
  DB db = testing::FreshDatabase(kDatabase);
  ASSERT_FALSE(db.Migrate<Note>().Err());

  Note kept;
  kept.Text = "first";
  ASSERT_FALSE(db.Create(kept).Err());
  EXPECT_EQ(kept.seen, "first");  // the hook saw the insert

  kept.Text = "second";
  ASSERT_FALSE(db.Save(kept).Err());
  EXPECT_EQ(kept.seen, "second");  // and the update
  ASSERT_EQ(rows(), std::vector<std::string>{"1,second,1"});

  struct Case {
    const char* name;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"create",
       [&] {
         Note failing;
         failing.Text = "fail";
         (void)db.Create(failing);
       }},
      {"save",
       [&] {
         Note failing = kept;
         failing.Text = "fail";
         (void)db.Save(failing);
       }},
      {"delete",
       [&] {
         Note failing = kept;
         failing.Text = "keep";
         (void)db.Delete(failing);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.action(), std::runtime_error);
    EXPECT_EQ(rows(), std::vector<std::string>{"1,second,1"});
  }
}

TEST(HookRollbackTest, AHookThatReturnsAnErrorFailsAndTakesBackItsOperation) {
  DB db = testing::FreshDatabase(kDatabase);
  ASSERT_FALSE(db.Migrate<Entry>().Err());
  Entry kept;
  kept.Text = "first";
  ASSERT_FALSE(db.Create(kept).Err());
  auto entries = [] {
    return testing::QueryColumn(
        kDatabase, "SELECT CONCAT_WS(',', id, text, deleted_at IS NULL) FROM entries ORDER BY id");
  };

  struct Case {
    const char* name;
    std::function<DB()> action;
  };
  const Case cases[] = {
      {"create",
       [&] {
         Entry failing;
         failing.Text = "fail";
         return db.Create(failing);
       }},
      {"save",
       [&] {
         Entry failing = kept;
         failing.Text = "fail";
         return db.Save(failing);
       }},
      {"delete",
       [&] {
         Entry failing = kept;
         failing.Text = "keep";
         return db.Delete(failing);
       }},
      // Inside a transaction the failed operation leaves its error to the body, whose
      // error then takes back the steps before it too.
      {"a transaction's body",
       [&] {
         return db.Transaction([&](const Tx& tx) -> Result<void> {
           Entry added;
           added.Text = "added";
           if (auto error = tx.Create(added).Err()) return *error;
           Entry failing = kept;
           failing.Text = "fail";
           return Outcome(tx.Save(failing));
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DB outcome = c.action();
    ASSERT_TRUE(outcome.Err());
    EXPECT_EQ(outcome.Err()->code, ErrorCode::kInvalid);
    EXPECT_EQ(entries(), std::vector<std::string>{"1,first,1"});
  }
}

}  // namespace
}  // namespace zeltra::store
