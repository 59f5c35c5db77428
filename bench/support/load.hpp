// What the page benchmarks share to time their loads: loads run in threads for a
// while, and the median of timings.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zeltra::bench {

using Clock = std::chrono::steady_clock;

struct Throughput {
  std::uint64_t loads = 0;
  double seconds = 0;
  double PerSecond() const { return loads / seconds; }
};

// Runs a load made by `makeLoad` in each of `threads` threads, again and again for
// `seconds`. A load that throws ends its thread; the run then fails once every
// thread has ended.
inline Throughput InThreads(int threads, int seconds,
                            const std::function<std::function<void()>()>& makeLoad) {
  std::atomic<std::uint64_t> loads{0};
  std::atomic<bool> failed{false};
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> running;
  auto start = Clock::now();
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&] {
      try {
        auto load = makeLoad();
        while (Clock::now() < deadline) {
          load();
          ++loads;
        }
      } catch (const std::exception& failure) {
        fmt::print(stderr, "{}\n", failure.what());
        failed = true;
      }
    });
  }
  for (auto& thread : running) thread.join();
  if (failed) throw std::runtime_error("the loads failed");
  return {loads.load(), std::chrono::duration<double>(Clock::now() - start).count()};
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace zeltra::bench
