// The pool's cap on open connections against the real server: it holds under many
// threads, a request waits its turn and gets the connection given back, past the
// time limit it fails clearly, a thread already holding one never waits, and idle
// connections beyond the few kept are closed.
#include "platform/store/detail/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/store/db.hpp"
#include "platform/store/detail/dsn.hpp"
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

// A clock that stands still until the test moves it on. It tells when requests have
// begun to wait for a connection and when the pool has looked at the time, so that a
// test knows where the pool is instead of waiting for it.
class HandClock : public PoolClock {
 public:
  TimePoint Now() override {
    reads_.fetch_add(1);
    reads_.notify_all();
    return now_.load();
  }
  bool WaitUntil(std::condition_variable& ready, std::unique_lock<std::mutex>& lock,
                 TimePoint until, const std::function<bool()>& served) override {
    waits_.fetch_add(1);
    waits_.notify_all();
    // A connection given back wakes it at once; a move of the clock within a millisecond.
    while (!served() && now_.load() < until) ready.wait_for(lock, 1ms);
    return served();
  }

  void Advance(std::chrono::milliseconds by) { now_ = now_.load() + by; }
  // Returns once `count` requests in all have begun to wait for a connection.
  void AwaitWaits(int count) {
    for (int seen = waits_.load(); seen < count; seen = waits_.load()) waits_.wait(seen);
  }
  // Returns once the pool has read the clock twice more: with nothing else going on,
  // a pass of its idle check that began after the last Advance has ended.
  void AwaitIdleCheck() {
    const int from = reads_.load();
    for (int seen = reads_.load(); seen < from + 2; seen = reads_.load()) reads_.wait(seen);
  }

 private:
  std::atomic<TimePoint> now_{TimePoint{}};
  std::atomic<int> waits_{0};
  std::atomic<int> reads_{0};
};

// A pool of its own on the test's database, on `clock`.
std::shared_ptr<Pool> openPool(PoolLimits limits, std::shared_ptr<HandClock> clock) {
  (void)testing::FreshDatabase(kDatabase);
  EXPECT_TRUE(serverCountsSoon(0));
  return std::make_shared<Pool>(ParseDataSource(testing::DataSource(kDatabase)).value(), limits,
                                std::move(clock));
}

Lease take(Pool& pool) {
  return std::move(pool.Acquire().value());
}

std::string errorOf(const Result<void>& result) {
  return result ? "" : result.error().message;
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
    // The database server's own count, which nothing of ours can wait on.
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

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
  auto clock = std::make_shared<HandClock>();
  auto pool = openPool({.maxOpen = 1}, clock);
  std::optional<Lease> held = take(*pool);
  auto waiting =
      std::async(std::launch::async, [&] { return errorOf(take(*pool)->RunText("DO 1")); });
  clock->AwaitWaits(1);
  held.reset();
  EXPECT_EQ(waiting.get(), "");
  EXPECT_EQ(pool->OpenConnections(), 1u);
}

TEST(PoolTest, WaitingRequestsAreServedInTurn) {
  auto clock = std::make_shared<HandClock>();
  auto pool = openPool({.maxOpen = 1}, clock);
  std::optional<Lease> held = take(*pool);
  std::mutex mutex;
  std::vector<int> served;
  std::vector<std::thread> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.emplace_back([&, i] {
      Lease lease = take(*pool);
      std::lock_guard lock(mutex);
      served.push_back(i);
    });
    clock->AwaitWaits(i + 1);  // each in line before the next comes
  }
  held.reset();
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
    auto clock = std::make_shared<HandClock>();
    auto pool = openPool({.maxOpen = 1, .acquireTimeout = c.limit}, clock);
    std::optional<Lease> held = take(*pool);
    auto failing = std::async(std::launch::async, [&] { return pool->Acquire(); });
    clock->AwaitWaits(1);
    clock->Advance(c.limit);
    auto failed = failing.get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, c.message);
    EXPECT_TRUE(failed.error().Is(ErrorCode::kUnavailable));
    held.reset();
    EXPECT_EQ(errorOf(take(*pool)->RunText("DO 1")), "");  // and the next one, once free, succeeds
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
  auto clock = std::make_shared<HandClock>();
  // The idle check comes round in real time (every 10 ms here) but measures the idle
  // time by the test's clock.
  auto pool = openPool({.maxOpen = 8, .maxIdle = 2, .idleTimeout = 20ms}, clock);
  {
    std::vector<Lease> held;
    for (int i = 0; i < 6; ++i) held.push_back(take(*pool));
  }
  clock->AwaitIdleCheck();
  EXPECT_EQ(pool->OpenConnections(), 6u);
  clock->Advance(19ms);
  clock->AwaitIdleCheck();
  EXPECT_EQ(pool->OpenConnections(), 6u);
  clock->Advance(1ms);
  clock->AwaitIdleCheck();
  EXPECT_EQ(pool->OpenConnections(), 2u);
  EXPECT_TRUE(serverCountsSoon(2)) << serverConnections();
  EXPECT_EQ(errorOf(take(*pool)->RunText("DO 1")), "");  // the kept ones still serve
  clock->Advance(1500ms);
  clock->AwaitIdleCheck();
  EXPECT_EQ(pool->OpenConnections(), 2u);
}

}  // namespace
}  // namespace zeltra::store
