// A connection that goes back to the pool is ready for its next user, whatever
// happened to the statement before. White-box: pool and connection directly.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/store/detail/dsn.hpp"
#include "platform/store/detail/pool.hpp"
#include "support/test_database.hpp"

namespace zeltra::store {
namespace {

constexpr const char* kDatabase = "zeltra_store_connection_test";

struct SinkFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the empty database is wanted; the pool opens its own connections.
    (void)testing::FreshDatabase(kDatabase);
    // A read time-out, so that a connection left waiting fails rather than hangs.
    std::string source = testing::DataSource(kDatabase);
    source += source.find('?') == std::string::npos ? "?readTimeout=10s" : "&readTimeout=10s";
    pool = std::make_shared<Pool>(ParseDataSource(source).value());
  }

  // The numbers 1 to `count` as rows of one column.
  static std::string Numbers(int count) {
    return "SELECT seq FROM seq_1_to_" + std::to_string(count);
  }

  std::shared_ptr<Pool> pool;
};

TEST_F(ConnectionTest, ARowSinkThatThrowsLeavesTheConnectionReadyForTheNextUser) {
  struct Case {
    const char* name;
    int rows;     // rows the statement returns
    int throwAt;  // the row whose sink throws
  };
  const Case cases[] = {
      {"first of many rows", 5000, 1},
      {"middle row", 5000, 2500},
      {"last row", 3, 3},
      {"only row", 1, 1},
  };
  for (const auto& c : cases) {
    {
      auto lease = pool->Acquire();
      ASSERT_TRUE(lease) << c.name << ": " << lease.error().message;
      int seen = 0;
      EXPECT_THROW((void)(*lease)->Run(Numbers(c.rows), {}, {CellKind::Signed},
                                       [&](const std::vector<Cell>&) {
                                         if (++seen == c.throwAt) throw SinkFailure("sink failed");
                                       }),
                   SinkFailure)
          << c.name;
    }
    // The next user of the pool takes the same connection, or a new one when it was
    // set aside; either way its statements run.
    auto next = pool->Acquire();
    ASSERT_TRUE(next) << c.name << ": " << next.error().message;
    std::vector<std::int64_t> values;
    auto ran =
        (*next)->Run(Numbers(2), {}, {CellKind::Signed},
                     [&](const std::vector<Cell>& cells) { values.push_back(cells[0].integer); });
    ASSERT_TRUE(ran) << c.name << ": " << ran.error().message;
    EXPECT_EQ(values, (std::vector<std::int64_t>{1, 2})) << c.name;
    auto again = (*next)->RunText("DO 1");
    EXPECT_TRUE(again) << c.name << ": " << (again ? "" : again.error().message);
  }
}

TEST_F(ConnectionTest, AnErrorSentInPlaceOfARowIsTheServersAndTheConnectionStaysInUse) {
  struct Case {
    const char* name;
    int failAt;  // the row in whose place the server sends its error
  };
  const Case cases[] = {
      {"first row", 1},
      {"after many rows", 3000},
  };
  for (const auto& c : cases) {
    auto lease = pool->Acquire();
    ASSERT_TRUE(lease) << c.name << ": " << lease.error().message;
    // From row failAt on, the subquery finds two rows: the statement has begun its
    // result when the server finds the fault.
    std::string text = fmt::format(
        "SELECT IF(t.seq < {}, t.seq, (SELECT s.seq FROM seq_1_to_2 s WHERE s.seq <= t.seq + 1)) "
        "FROM seq_1_to_5000 t",
        c.failAt);
    int seen = 0;
    auto ran =
        (*lease)->Run(text, {}, {CellKind::Signed}, [&](const std::vector<Cell>&) { ++seen; });
    ASSERT_FALSE(ran) << c.name;
    EXPECT_EQ(ran.error().message, "Error 1242: Subquery returns more than 1 row") << c.name;
    EXPECT_EQ(seen, c.failAt - 1) << c.name;
    EXPECT_FALSE((*lease)->Broken()) << c.name;
    auto again = (*lease)->RunText("DO 1");
    EXPECT_TRUE(again) << c.name << ": " << (again ? "" : again.error().message);
  }
}

TEST_F(ConnectionTest, ATextStatementThatFailsIsTheServersError) {
  auto lease = pool->Acquire();
  ASSERT_TRUE(lease) << lease.error().message;
  auto ran = (*lease)->RunText(
      "SELECT (SELECT s.seq FROM seq_1_to_2 s WHERE s.seq <= t.seq + 1) FROM seq_1_to_5000 t");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "Error 1242: Subquery returns more than 1 row");
  EXPECT_TRUE((*lease)->RunText("DO 1"));
}

}  // namespace
}  // namespace zeltra::store
