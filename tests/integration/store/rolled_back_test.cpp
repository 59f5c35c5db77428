// The rolled-back transaction, which previews run in: it never commits, whatever its
// body does, and hands back the body's result.
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

using Lines = std::vector<std::string>;

class RolledBackTest : public StoreTest {
 protected:
  RolledBackTest() : StoreTest("zeltra_store_rolled_back_test") {}

  Lines Titles() { return Query("SELECT CONCAT_WS('|', title, count) FROM notes ORDER BY id"); }
};

// Writes of every kind on `tx`: a create, an update of `kept` and a delete of `gone`.
void writeAll(const store::Tx& tx, Note& kept, Note& gone) {
  Note added;
  added.Title = "added";
  ASSERT_FALSE(tx.Create(added).Err());
  ASSERT_FALSE(tx.For(kept).UpdateColumn(&Note::Count, 9).Err());
  ASSERT_FALSE(tx.Delete(gone).Err());
}

TEST_F(RolledBackTest, NothingTheBodyWroteIsThereAfterwards) {
  Note kept = StoredNote("kept", 1);
  Note gone = StoredNote("gone", 2);
  struct Case {
    const char* name;
    std::function<Result<int>(const store::Tx&)> body;
    Result<int> want;
  };
  const Case cases[] = {
      {"a body that succeeds",
       [&](const store::Tx& tx) -> Result<int> {
         writeAll(tx, kept, gone);
         return 7;
       },
       7},
      {"a body that fails",
       [&](const store::Tx& tx) -> Result<int> {
         writeAll(tx, kept, gone);
         return zeltra::Error(ErrorCode::kInvalid, "line 3: no name");
       },
       zeltra::Error(ErrorCode::kInvalid, "line 3: no name")},
      {"a body whose statement the server refuses",
       [&](const store::Tx& tx) -> Result<int> {
         writeAll(tx, kept, gone);
         Note tooLong;
         tooLong.Title = std::string(300, 'x');
         auto created = tx.Create(tooLong);
         if (auto error = created.Err()) return *error;
         return 0;
       },
       zeltra::Error(ErrorCode::kDatabase,
                     "Error 1406: Data too long for column 'title' at row 1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = db.RolledBackTransaction(c.body);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error().code, c.want.error().code);
      EXPECT_EQ(got.error().message, c.want.error().message);
    }
    EXPECT_EQ(Titles(), (Lines{"kept|1", "gone|2"}));
  }
  EXPECT_FALSE(db.InTransaction());
}

TEST_F(RolledBackTest, ItsReadsSeeItsOwnWritesAndOthersDoNot) {
  Note kept = StoredNote("kept", 1);
  Note gone = StoredNote("gone", 2);
  auto got = db.RolledBackTransaction([&](const store::Tx& tx) -> Result<Lines> {
    EXPECT_TRUE(tx.InTransaction());
    writeAll(tx, kept, gone);
    // Another connection sees none of it yet.
    EXPECT_EQ(Titles(), (Lines{"kept|1", "gone|2"}));
    std::vector<Note> notes;
    if (auto error = tx.Find(notes).Err()) return *error;
    Lines seen;
    for (const Note& note : notes) seen.push_back(note.Title + "|" + std::to_string(note.Count));
    return seen;
  });
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, (Lines{"kept|9", "added|0"}));
  EXPECT_EQ(Titles(), (Lines{"kept|1", "gone|2"}));
}

TEST_F(RolledBackTest, AnExceptionGoesOnAfterTheRollback) {
  Note kept = StoredNote("kept", 1);
  Note gone = StoredNote("gone", 2);
  EXPECT_THROW((void)db.RolledBackTransaction([&](const store::Tx& tx) -> Result<void> {
    writeAll(tx, kept, gone);
    throw HookFailure("body failed");
  }),
               HookFailure);
  EXPECT_EQ(Titles(), (Lines{"kept|1", "gone|2"}));
  // The connection went back to the pool with nothing open on it.
  Note after;
  after.Title = "after";
  EXPECT_FALSE(db.Create(after).Err());
  EXPECT_EQ(Titles(), (Lines{"kept|1", "gone|2", "after|0"}));
}

// Where the body cannot run, the result says why and nothing ran.
TEST_F(RolledBackTest, ABodyThatCannotRunFailsTheResult) {
  Note kept = StoredNote("kept", 1);
  auto opened =
      store::DB::Open(testing::DataSource(Database()),
                      store::ConnectionOptions{.maxOpenConnections = 1,
                                               .acquireTimeout = std::chrono::milliseconds(50)});
  ASSERT_TRUE(opened) << opened.error().message;
  const store::DB single = *opened;
  bool ran = false;
  auto body = [&](const store::Tx& tx) -> Result<void> {
    ran = true;
    (void)tx.For(kept).UpdateColumn(&Note::Count, 5);  // must not stay
    return {};
  };
  // Inside another transaction, whose writes a rollback would undo as well.
  auto nested = single.Transaction([&](const store::Tx& tx) {
    auto got = tx.RolledBackTransaction(body);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, ErrorCode::kFailed);
  });
  EXPECT_FALSE(nested.Err()) << Error(nested);
  // With the pool's one connection held by another thread, none is free to begin on.
  std::latch holding(1), done(1);
  std::thread holder([&] {
    (void)single.Transaction([&](const store::Tx&) {
      holding.count_down();
      done.wait();
    });
  });
  holding.wait();
  auto got = single.RolledBackTransaction(body);
  done.count_down();
  holder.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, ErrorCode::kUnavailable);
  EXPECT_FALSE(ran);
  EXPECT_EQ(Titles(), (Lines{"kept|1"}));
}

}  // namespace
}  // namespace zeltra::storetest
