// The connection pool: grows on demand, hands out one connection per operation (or
// per transaction) and forgets connections the server dropped, whether it notices
// before handing one out or when a statement fails on it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "connection.hpp"
#include "dsn.hpp"
#include "hosts.hpp"

namespace zeltra::store {

class Pool;

// A connection taken from the pool; goes back on destruction unless broken.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection, bool reused)
      : pool_(std::move(pool)), connection_(std::move(connection)), reused_(reused) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = default;
  ~Lease();

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  // True when the connection had been idle in the pool, and so may have been
  // dropped by the server meanwhile.
  bool Reused() const { return reused_; }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> connection_;
  bool reused_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(DataSource source) : source_(std::move(source)) {}

  // An idle connection that still looks alive, or a new one when there is none or
  // `fresh` is set.
  Result<Lease> Acquire(bool fresh = false);
  void Release(std::unique_ptr<Connection> connection);

  const DataSource& Source() const { return source_; }

  // Statements sent to the server through this pool, transaction control included.
  std::uint64_t StatementsSent() const { return statements_.load(std::memory_order_relaxed); }
  void CountStatement() { statements_.fetch_add(1, std::memory_order_relaxed); }

 private:
  DataSource source_;
  Hosts hosts_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::atomic<std::uint64_t> statements_{0};
};

}  // namespace zeltra::store
