// The pool's cap on open connections against the real server: it holds under many
// threads, a request waits its turn and gets the connection given back, past the
// time limit it fails clearly, a thread already holding one never waits, and idle
// connections beyond the few kept are closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/store/db.hpp"
#include "support/test_database.hpp"

namespace zeltra::store {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDatabase = "zeltra_store_pool_test";

// Waits until the server counts `count` connections on the test's database: one
// just closed may still count for a moment.
bool serverCountsSoon(int count);

DB open(ConnectionOptions options) {
  (void)testing::FreshDatabase(kDatabase);
  auto opened = DB::Open(testing::DataSource(kDatabase), options);
  if (!opened) throw std::runtime_error(opened.error().message);
  EXPECT_TRUE(serverCountsSoon(1));
  return *opened;
}

ConnectionOptions limits(std::size_t maxOpen, std::chrono::milliseconds acquireTimeout = 30s) {
  ConnectionOptions options;
  options.maxOpenConnections = maxOpen;
  options.acquireTimeout = acquireTimeout;
  return options;
}

// The connections the server has open on the test's database: the pool's, seen from
// a connection of no database.
int serverConnections() {
  return std::stoi(
      testing::QueryColumn("", std::string("SELECT COUNT(*) FROM information_schema.processlist "
                                           "WHERE db = '") +
                                   kDatabase + "'")
          .at(0));
}

bool serverCountsSoon(int count) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (serverConnections() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Holds one of the pool's connections in an open transaction until Release().
class Holder {
 public:
  explicit Holder(const DB& db) {
    thread_ = std::thread([this, db] {
      (void)db.Transaction([&](const DB&) {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
      });
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_; });
  }
  ~Holder() { Release(); }

  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  std::thread thread_;
};

std::string errorOf(const DB& result) {
  auto error = result.Err();
  return error ? error->message : "";
}

TEST(PoolTest, CapHoldsUnderManyThreads) {
  constexpr std::size_t kCap = 4;
  DB db = open(limits(kCap));
  std::atomic<bool> done{false};
  std::atomic<std::size_t> mostInPool{0};
  int mostOnServer = 0;
  std::thread watcher([&] {
    while (!done) {
      std::size_t inPool = db.OpenConnections();
      if (inPool > mostInPool) mostInPool = inPool;
      mostOnServer = std::max(mostOnServer, serverConnections());
    }
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 64; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 10; ++k) {
        auto done = k % 2 == 0 ? db.Exec("DO SLEEP(0.002)")
                               : db.Transaction([](const DB& tx) { (void)tx.Exec("DO 1"); });
        if (done.Err()) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  done = true;
  watcher.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(mostInPool.load(), kCap);
  EXPECT_GE(mostInPool.load(), 2u);  // the threads did meet
  EXPECT_LE(mostOnServer, static_cast<int>(kCap));
}

TEST(PoolTest, AWaitingRequestGetsTheConnectionGivenBack) {
  DB db = open(limits(1));
  Holder holder(db);
  auto waiting = std::async(std::launch::async, [&] { return errorOf(db.Exec("DO 1")); });
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  holder.Release();
  EXPECT_EQ(waiting.get(), "");
  EXPECT_EQ(db.OpenConnections(), 1u);
}

TEST(PoolTest, WaitingRequestsAreServedInTurn) {
  DB db = open(limits(1));
  Holder holder(db);
  std::mutex mutex;
  std::vector<int> served;
  std::vector<std::thread> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.emplace_back([&, i] {
      auto done = db.Transaction([&](const DB&) {
        std::lock_guard lock(mutex);
        served.push_back(i);
      });
      EXPECT_EQ(errorOf(done), "");
    });
    std::this_thread::sleep_for(200ms);  // each in line before the next comes
  }
  holder.Release();
  for (auto& thread : waiting) thread.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
}

TEST(PoolTest, PastTheTimeLimitARequestFailsClearly) {
  struct Case {
    std::chrono::milliseconds limit;
    std::string message;
  };
  const Case cases[] = {{250ms, "database: no connection free within 250 ms"},
                        {1s, "database: no connection free within 1 s"}};
  for (const auto& c : cases) {
    DB db = open(limits(1, c.limit));
    Holder holder(db);
    auto failed = std::async(std::launch::async, [&] { return db.Exec("DO 1"); }).get();
    ASSERT_TRUE(failed.Err());
    EXPECT_EQ(failed.Err()->message, c.message);
    EXPECT_TRUE(failed.Err()->Is(ErrorCode::kUnavailable));
    holder.Release();
    EXPECT_EQ(errorOf(db.Exec("DO 1")), "");  // and the next one, once free, succeeds
  }
}

TEST(PoolTest, AThreadHoldingAConnectionDoesNotWaitForAnother) {
  DB db = open(limits(1, 250ms));
  std::string inner = "not run";
  auto outer = db.Transaction([&](const DB&) {
    // Through the pool, not the transaction: a second connection, beyond the cap.
    inner = errorOf(db.Exec("DO 1"));
    EXPECT_EQ(db.OpenConnections(), 1u);  // closed as it came back
  });
  EXPECT_EQ(errorOf(outer), "");
  EXPECT_EQ(inner, "");
  EXPECT_EQ(db.OpenConnections(), 1u);
}

TEST(PoolTest, IdleConnectionsBeyondTheKeptOnesAreClosed) {
  ConnectionOptions options = limits(8);
  options.maxIdleConnections = 2;
  options.idleTimeout = 1s;
  DB db = open(options);
  {
    std::vector<std::unique_ptr<Holder>> holders;
    for (int i = 0; i < 6; ++i) holders.push_back(std::make_unique<Holder>(db));
  }
  EXPECT_EQ(db.OpenConnections(), 6u);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (db.OpenConnections() > 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(db.OpenConnections(), 2u);
  EXPECT_TRUE(serverCountsSoon(2)) << serverConnections();
  EXPECT_EQ(errorOf(db.Exec("DO 1")), "");  // the kept ones still serve
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(db.OpenConnections(), 2u);
}

}  // namespace
}  // namespace zeltra::store
