/*
 * Counts failed logins per client address and locks an address for growing spans, with everything
 * in one in-memory map under one mutex. A caller asks Locked before trying a login and then
 * reports the outcome to Failed or Succeeded. The caller also passes the time in, so the class
 * never reads the clock itself.
 */
#include "api/throttle.hpp"

#include <algorithm>
#include <string>

namespace zeltra::api {
namespace {

// Entries kept before the ones that no longer count are dropped.
constexpr std::size_t kPruneAbove = 4096;

// Lock 1 lasts 60 seconds, lock 2 120, lock 6 1920; lock 7 would reach 3840 and is cut to 3600.
// Doubling stops at the limit, so a large count cannot overflow.
std::chrono::seconds lockLength(int locks) {
  auto length = std::chrono::duration_cast<std::chrono::seconds>(LoginThrottle::kFirstLock);
  for (int i = 1; i < locks && length < LoginThrottle::kLongestLock; ++i) length *= 2;
  return std::min<std::chrono::seconds>(length, LoginThrottle::kLongestLock);
}

}  // namespace

std::optional<std::chrono::seconds> LoginThrottle::Locked(std::string_view address,
                                                          Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(address));
  if (found == entries_.end() || now >= found->second.lockedUntil) return std::nullopt;
  // Rounded up, so a remaining fifth of a second reads as 1 and not as 0.
  return std::chrono::ceil<std::chrono::seconds>(found->second.lockedUntil - now);
}

std::optional<std::chrono::seconds> LoginThrottle::Failed(std::string_view address,
                                                          Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Pruned before the entry is looked up, since erasing it later would leave the reference
  // dangling.
  if (entries_.size() > kPruneAbove) prune(now);
  Entry& entry = entries_[std::string(address)];
  // The window is fixed at its first failure and does not slide: a failure 61 seconds after it
  // starts a new count at 1.
  if (entry.failures == 0 || now - entry.windowStart > kWindow) {
    entry.failures = 0;
    entry.windowStart = now;
  }
  if (++entry.failures < kFailures) return std::nullopt;
  // The failures restart but the locks stay, so the next five failures bring a longer lock.
  entry.failures = 0;
  auto length = lockLength(++entry.locks);
  entry.lockedUntil = now + length;
  return length;
}

void LoginThrottle::Succeeded(std::string_view address) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::string(address));
}

// Expects mutex_ to be held already; locking it again here would deadlock.
void LoginThrottle::prune(Clock::time_point now) {
  // An address whose last lock ended long ago starts afresh, as one never locked.
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& entry = item.second;
    bool windowOver = entry.failures == 0 || now - entry.windowStart > kWindow;
    return windowOver && now >= entry.lockedUntil + kLongestLock;
  });
}

std::string WaitInWords(std::chrono::seconds wait) {
  auto count = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  long long seconds = wait.count();
  if (seconds < 60) return count(seconds, "second");
  // Whole hours read as hours; anything else in minutes, rounded up.
  if (seconds % 3600 == 0) return count(seconds / 3600, "hour");
  // 61 seconds give (61 + 59) / 60 = 2 minutes, and 5400 give 90 minutes.
  return count((seconds + 59) / 60, "minute");
}

}  // namespace zeltra::api
