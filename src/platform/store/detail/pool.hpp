// The connection pool: hands out one connection per operation (or per transaction),
// keeps at most `maxOpen` open at once and lets a request that finds them all busy
// wait its turn for a limited time. It forgets connections the server dropped,
// whether it notices before handing one out or when a statement fails on it, and
// closes the connections beyond `maxIdle` that stay idle for `idleTimeout`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <variant>

#include "connection.hpp"
#include "dsn.hpp"
#include "hosts.hpp"

namespace zeltra::store {

class Pool;

struct PoolLimits {
  std::size_t maxOpen = 32;  // 0: no cap
  std::size_t maxIdle = 4;
  std::chrono::milliseconds acquireTimeout = std::chrono::seconds(5);
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
};

// Where the pool reads the time and waits for a connection to come back: the steady
// clock by default. A test puts in a clock that it moves on instead of waiting.
class PoolClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PoolClock() = default;
  virtual TimePoint Now() = 0;
  // Waits on `ready` until `served()` holds or the time reaches `until`, as
  // std::condition_variable::wait_until does; returns `served()`.
  virtual bool WaitUntil(std::condition_variable& ready, std::unique_lock<std::mutex>& lock,
                         TimePoint until, const std::function<bool()>& served) = 0;
};

// A connection taken from the pool; goes back on destruction unless broken.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection, bool reused);
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease();

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  // True when the connection had been idle in the pool, and so may have been
  // dropped by the server meanwhile.
  bool Reused() const { return reused_; }

 private:
  void giveBack();

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> connection_;
  bool reused_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Without a clock, the steady clock.
  Pool(DataSource source, PoolLimits limits = {}, std::shared_ptr<PoolClock> clock = nullptr);
  ~Pool();

  // An idle connection that still looks alive, or a new one when there is none or
  // `fresh` is set. When `maxOpen` are lent out, waits for one to come back, up to
  // `acquireTimeout`, then fails with kUnavailable. A thread that already holds a
  // connection of this pool (a transaction, rows being read) never waits: it could
  // be waiting for itself. It gets one beyond the cap, closed when it comes back.
  Result<Lease> Acquire(bool fresh = false);
  void Release(std::unique_ptr<Connection> connection);

  const DataSource& Source() const { return source_; }
  const PoolLimits& Limits() const { return limits_; }

  // Connections open now: idle, lent out and being opened.
  std::size_t OpenConnections() const;

  // Statements sent to the server through this pool, transaction control included.
  std::uint64_t StatementsSent() const { return statements_.load(std::memory_order_relaxed); }
  void CountStatement() { statements_.fetch_add(1, std::memory_order_relaxed); }

 private:
  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point since;
  };
  // A request waiting in line; served with a connection, or with the right to open
  // one (a null connection) when one was closed.
  struct Waiter {
    std::condition_variable ready;
    bool served = false;
    std::unique_ptr<Connection> connection;
  };

  // Takes an idle connection, or the right to open one (null), waiting in line when
  // neither is free.
  Result<std::unique_ptr<Connection>> take(std::unique_lock<std::mutex>& lock, bool nested);
  // The place of a connection that was closed: to the first in line, or free.
  void freePlace();
  bool atCap() const { return limits_.maxOpen != 0 && open_ >= limits_.maxOpen; }
  // Closes the connections beyond maxIdle idle for longer than idleTimeout.
  void closeIdle(std::stop_token stop);

  DataSource source_;
  Hosts hosts_;
  PoolLimits limits_;
  std::shared_ptr<PoolClock> clock_;
  mutable std::mutex mutex_;
  std::deque<Idle> idle_;  // the last one came back last
  std::deque<Waiter*> waiters_;
  std::size_t open_ = 0;
  std::atomic<std::uint64_t> statements_{0};
  std::condition_variable_any idleCheck_;
  std::jthread closer_;  // last: stops and joins before the rest goes
};

}  // namespace zeltra::store
