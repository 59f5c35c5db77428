// A deadlock rolls the whole transaction back on the server, as a Galera cluster
// does with a commit that lost its certification, and so does a connection lost
// before the commit (its node killed, say). The store runs its own operation again,
// which nobody has seen yet; a transaction of the caller's it leaves failed, and
// never lets a part of it commit on its own.
//
// The deadlock is a real one: a rival transaction on a connection of its own, made
// heavier by rows of its own so that the server picks the store's as the victim,
// holds note B and waits for note A while the store's transaction holds A and asks
// for B.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/store/detail/connection.hpp"
#include "platform/store/detail/dsn.hpp"
#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

class DeadlockTest : public StoreTest {
 protected:
  DeadlockTest() : StoreTest("zeltra_store_deadlock_test") {}

  void SetUp() override {
    StoreTest::SetUp();
    Run("CREATE TABLE weights (n int)");
    a = StoredNote("a");
    b = StoredNote("b");
    auto source = store::ParseDataSource(testing::DataSource(Database())).value();
    rival = store::Connection::Open(source).value();
  }
  void TearDown() override {
    if (waiting.joinable()) waiting.join();
    StoreTest::TearDown();
  }

  void Rival(const std::string& sql) {
    auto ran = rival->RunText(sql);
    ASSERT_TRUE(ran) << sql << ": " << ran.error().message;
  }

  // Arms the rival: it holds B. In the store's transaction, which holds A, the hook
  // then sends the rival to wait for A and asks for B itself: the first time only.
  void ArmDeadlock(bool hookThrows) {
    Rival("START TRANSACTION");
    Rival("INSERT INTO weights SELECT seq FROM seq_1_to_200");
    Rival(fmt::format("UPDATE notes SET count = count + 100 WHERE id = {}", b.ID));
    a.onHook = [this, hookThrows](std::string_view hook, Note&, const store::DB& tx) {
      if (hook != "AfterSave") return;
      ++afterSaves;
      if (afterSaves == 1) {
        waiting = std::thread([this] {
          (void)rival->RunText(
              fmt::format("UPDATE notes SET count = count + 100 WHERE id = {}", a.ID));
          (void)rival->RunText("ROLLBACK");
        });
        for (int i = 0; i < 100 && Scalar("SELECT COUNT(*) FROM information_schema.innodb_trx "
                                          "WHERE trx_state = 'LOCK WAIT'") == "0";
             ++i) {
          // The server's own lock wait, which only its tables show.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      auto bumped = tx.Exec("UPDATE notes SET count = count + 1 WHERE id = ?", b.ID);
      if (auto error = bumped.Err(); error && hookThrows) throw HookFailure(error->message);
    };
  }

  Note a, b;
  std::unique_ptr<store::Connection> rival;
  std::thread waiting;
  int afterSaves = 0;
};

TEST_F(DeadlockTest, TheStoresOwnSaveRunsAgainAfterADeadlock) {
  for (bool hookThrows : {true, false}) {
    SCOPED_TRACE(hookThrows ? "the hook throws" : "the hook drops the failure");
    Run("UPDATE notes SET count = 0");
    afterSaves = 0;
    ArmDeadlock(hookThrows);
    a.Count = 7;
    auto saved = db.Save(a);
    if (waiting.joinable()) waiting.join();
    EXPECT_EQ(Error(saved), "");
    EXPECT_EQ(afterSaves, 2) << "the deadlocked attempt and the one after it";
    EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", a.ID)), "7");
    EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", b.ID)), "1")
        << "the second attempt's bump only; the rival rolled back";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM weights"), "0");
  }
}

TEST_F(DeadlockTest, ACallersTransactionFailsWholeAfterADeadlock) {
  for (bool hookThrows : {true, false}) {
    SCOPED_TRACE(hookThrows ? "the hook throws" : "the hook drops the failure");
    afterSaves = 0;
    ArmDeadlock(hookThrows);
    a.Count = 9;
    bool threw = false;
    store::DB done;
    try {
      done = db.Transaction([&](const store::DB& tx) {
        (void)tx.Save(a);
        // After the deadlock: this must not commit on its own.
        (void)tx.Exec("UPDATE notes SET title = 'after' WHERE id = ?", b.ID);
      });
    } catch (const HookFailure&) {
      threw = true;
    }
    if (waiting.joinable()) waiting.join();
    EXPECT_EQ(threw, hookThrows);
    if (!hookThrows) {
      EXPECT_NE(Error(done).find("Error 1213"), std::string::npos) << Error(done);
    }
    EXPECT_EQ(afterSaves, 1) << "the caller's body is not run again";
    EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", a.ID)), "0");
    EXPECT_EQ(Scalar(fmt::format("SELECT title FROM notes WHERE id = {}", b.ID)), "b");
    EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", b.ID)), "0");
  }
}

TEST_F(DeadlockTest, ARetriedTransactionRunsAgainAfterADeadlock) {
  ArmDeadlock(true);
  a.Count = 5;
  int bodies = 0;
  auto done = db.RetriedTransaction([&](const store::DB& tx) {
    ++bodies;
    if (auto error = tx.Save(a).Err()) throw HookFailure(error->message);
  });
  if (waiting.joinable()) waiting.join();
  EXPECT_EQ(Error(done), "");
  EXPECT_EQ(bodies, 2);
  EXPECT_EQ(afterSaves, 2);
  EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", a.ID)), "5");
  EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", b.ID)), "1");
}

// The transaction's connection killed by the server after the update: the store's
// own save goes again on a new connection, once; the caller's transaction fails.
TEST_F(DeadlockTest, AConnectionLostBeforeTheCommitIsLikeADeadlock) {
  struct Case {
    const char* name;
    bool own;      // the store's own save, or inside the caller's transaction
    int kills;     // attempts whose connection is killed
    int attempts;  // attempts expected
    bool saved;
  };
  const Case cases[] = {
      {"the store's own save", true, 1, 2, true},
      {"the store's own save, lost twice", true, 2, 2, false},
      {"the caller's transaction", false, 1, 1, false},
  };
  std::int64_t count = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    afterSaves = 0;
    a.onHook = [&](std::string_view hook, Note&, const store::DB& tx) {
      if (hook != "AfterSave" || ++afterSaves > c.kills) return;
      (void)tx.Exec("KILL CONNECTION_ID()");
    };
    std::string held = Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", a.ID));
    a.Count = ++count;
    auto saved =
        c.own ? db.Save(a) : db.Transaction([&](const store::DB& tx) { (void)tx.Save(a); });
    EXPECT_EQ(afterSaves, c.attempts);
    EXPECT_EQ(Error(saved).empty(), c.saved) << Error(saved);
    EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", a.ID)),
              c.saved ? std::to_string(count) : held);
  }
}

}  // namespace
}  // namespace zeltra::storetest
