// The connection pool's cap and its waiting line under many more threads than
// connections: 256 threads, each taking a connection from the pool, holding it for a
// statement of about 1 ms ("SELECT SLEEP(0.001)") and giving it back, for a few seconds
// per cap; then the same with "SELECT 1", which holds it only for the round trip.
// Prints per cap the statements per second, the wait for a connection
// (percentiles and maximum), the requests that gave up and the most connections
// the server saw at once. A last round holds each connection 20 ms with a wait limit
// of 100 ms, to show the requests that fail and their message.
//
//   ZELTRA_DB_PASSWORD=... ./build/bench/bench/pool/pool_bench [threads] [seconds]
//
// Uses the build's database host, port and user, and no database of its own.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/detail/pool.hpp"
#include "support/bench_database.hpp"

using namespace zeltra;
using Clock = std::chrono::steady_clock;

namespace {

struct Round {
  std::size_t cap;  // 0: no cap
  std::chrono::milliseconds hold;
  std::chrono::milliseconds acquireTimeout;
};

struct Outcome {
  double perSecond = 0;
  std::vector<double> waitsMs;
  std::size_t failed = 0;
  std::string failure;
  std::size_t serverMost = 0;
  std::size_t poolMost = 0;
};

store::DataSource source() {
  return store::ParseDataSource(bench::DataSource("")).value();
}

// A connection of its own that reads the server's status, outside the pool.
class Monitor {
 public:
  Monitor() : connection_(store::Connection::Open(source()).value()) {}
  // The most connections open at once since the last call, this one left out.
  std::size_t MostSinceLast() {
    std::size_t most = 0;
    auto ran = connection_->Run("SHOW GLOBAL STATUS LIKE 'Max_used_connections'", {},
                                {store::CellKind::Text, store::CellKind::Text},
                                [&](const std::vector<store::Cell>& cells) {
                                  most = std::stoul(std::string(cells[1].text));
                                });
    if (!ran) throw std::runtime_error(ran.error().message);
    // FLUSH STATUS sets the maximum back to the connections open now.
    if (auto flushed = connection_->RunText("FLUSH STATUS"); !flushed) {
      throw std::runtime_error(flushed.error().message);
    }
    return most - 1;
  }

 private:
  std::unique_ptr<store::Connection> connection_;
};

Outcome run(const Round& round, int threads, std::chrono::seconds length, Monitor& monitor) {
  auto pool = std::make_shared<store::Pool>(
      source(), store::PoolLimits{.maxOpen = round.cap,
                                  .maxIdle = 4,
                                  .acquireTimeout = round.acquireTimeout,
                                  .idleTimeout = std::chrono::seconds(60)});
  // Without a hold, the shortest statement there is: the pool's own cost shows.
  const std::string sql = round.hold.count() == 0
                              ? std::string("SELECT 1")
                              : fmt::format("SELECT SLEEP({})", round.hold.count() / 1000.0);
  monitor.MostSinceLast();

  std::mutex mutex;
  Outcome outcome;
  std::atomic<std::size_t> statements{0};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> poolMost{0};
  std::vector<std::thread> workers;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      std::vector<double> waits;
      std::size_t failed = 0;
      std::string failure;
      while (!stop) {
        Clock::time_point asked = Clock::now();
        auto lease = pool->Acquire();
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        if (!lease) {
          ++failed;
          failure = lease.error().message;
          continue;
        }
        std::size_t open = pool->OpenConnections();
        for (std::size_t most = poolMost;
             open > most && !poolMost.compare_exchange_weak(most, open);) {
        }
        auto ran = (*lease)->Run(sql, {}, {store::CellKind::Signed},
                                 [](const std::vector<store::Cell>&) {});
        if (!ran) throw std::runtime_error(ran.error().message);
        ++statements;
      }
      std::lock_guard lock(mutex);
      outcome.waitsMs.insert(outcome.waitsMs.end(), waits.begin(), waits.end());
      outcome.failed += failed;
      if (!failure.empty()) outcome.failure = failure;
    });
  }
  std::this_thread::sleep_for(length);
  stop = true;
  for (auto& worker : workers) worker.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.perSecond = statements / seconds;
  outcome.serverMost = monitor.MostSinceLast();
  outcome.poolMost = poolMost;
  std::sort(outcome.waitsMs.begin(), outcome.waitsMs.end());
  return outcome;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  int threads = argc > 1 ? std::atoi(argv[1]) : 256;
  std::chrono::seconds length(argc > 2 ? std::atoi(argv[2]) : 3);
  Monitor monitor;
  const Round rounds[] = {
      {8, std::chrono::milliseconds(1), std::chrono::seconds(5)},
      {16, std::chrono::milliseconds(1), std::chrono::seconds(5)},
      {32, std::chrono::milliseconds(1), std::chrono::seconds(5)},
      {64, std::chrono::milliseconds(1), std::chrono::seconds(5)},
      {0, std::chrono::milliseconds(1), std::chrono::seconds(5)},
      {8, std::chrono::milliseconds(0), std::chrono::seconds(5)},
      {32, std::chrono::milliseconds(0), std::chrono::seconds(5)},
      {0, std::chrono::milliseconds(0), std::chrono::seconds(5)},
      {8, std::chrono::milliseconds(20), std::chrono::milliseconds(100)},
  };
  fmt::print(
      "{} threads, {} s per round, each statement holding its connection for the time "
      "given\n",
      threads, length.count());
  fmt::print("{:>6} {:>6} {:>8} {:>12} {:>9} {:>9} {:>9} {:>9} {:>8} {:>7} {:>7}\n", "cap", "hold",
             "limit", "statements/s", "wait p50", "p90", "p99", "max", "gave up", "pool", "server");
  std::string failure;
  for (const Round& round : rounds) {
    Outcome o = run(round, threads, length, monitor);
    fmt::print(
        "{:>6} {:>4}ms {:>6}ms {:>12.0f} {:>7.2f}ms {:>7.2f}ms {:>7.2f}ms {:>7.1f}ms {:>8} "
        "{:>7} {:>7}\n",
        round.cap == 0 ? std::string("none") : std::to_string(round.cap), round.hold.count(),
        round.acquireTimeout.count(), o.perSecond, percentile(o.waitsMs, 0.5),
        percentile(o.waitsMs, 0.9), percentile(o.waitsMs, 0.99),
        o.waitsMs.empty() ? 0.0 : o.waitsMs.back(), o.failed, o.poolMost, o.serverMost);
    if (!o.failure.empty()) failure = o.failure;
  }
  if (!failure.empty()) fmt::print("a request that gave up: \"{}\"\n", failure);
  return 0;
}
