// Count: the number of live rows the conditions select, taken by the database in one
// statement.
#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

// Runs Count against a real database and checks both the number written to the out parameter and
// the outcome of the returned handle.
class CountTest : public StoreTest {
 protected:
  CountTest() : StoreTest("zeltra_store_count_test") {}
};

TEST_F(CountTest, CountsLiveRowsThatMeetTheConditions) {
  // Starts at -1, so the 0 expected from the empty table must have been written by Count.
  std::int64_t count = -1;
  ASSERT_FALSE(db.Count<Note>(count).Err());
  EXPECT_EQ(count, 0);

  std::vector<Note> notes(5);
  for (int i = 0; i < 5; ++i) {
    notes[i].Count = i;
    notes[i] = Stored(notes[i]);
  }
  // Leaves the notes whose counts are 1, 2 and 4: two exceed 1, and only 2 is also below 3.
  ASSERT_FALSE(db.Delete(notes[0]).Err());
  ASSERT_FALSE(db.Delete(notes[3]).Err());
  struct Case {
    const char* name;
    store::DB handle;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"every live row", db, 3},
      {"with a condition", db.Where("count > ?", 1), 2},
      {"with two conditions", db.Where("count > ?", 1).Where("count < ?", 3), 1},
      {"with a condition no row meets", db.Where("title = ?", "x"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read again for each case, as the check needs the difference; statements sent through a
    // derived handle must show in db's tally.
    auto before = db.StatementsSent();
    ASSERT_FALSE(c.handle.Count<Note>(count).Err());
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(db.StatementsSent() - before, 1u);
  }
}

TEST_F(CountTest, AFailureIsTheOutcome) {
  std::int64_t count = -1;
  auto failed = db.Where("no_such_column = ?", 1).Count<Note>(count);
  ASSERT_TRUE(failed.Err());
  EXPECT_FALSE(store::NotFound(failed));
  // A failed count overwrites the -1 with 0, so only Err() tells it from an empty result.
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace zeltra::storetest
