// Login throttling: after a few failed logins from one client address within a
// short while, that address may not try again for a time that grows with each lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zeltra::api {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Failed logins from one address within kWindow that lock it.
  static constexpr int kFailures = 5;
  static constexpr auto kWindow = std::chrono::minutes(1);
  // The first lock lasts kFirstLock; each following one twice the one before, up to
  // kLongestLock.
  static constexpr auto kFirstLock = std::chrono::seconds(60);
  static constexpr auto kLongestLock = std::chrono::hours(1);

  // How long the address must still wait before it may try; nothing when it may.
  std::optional<std::chrono::seconds> Locked(std::string_view address, Clock::time_point now);
  // Counts a failed login; returns the length of the lock it starts, if it starts one.
  std::optional<std::chrono::seconds> Failed(std::string_view address, Clock::time_point now);
  // A successful login forgets the address's failures and locks.
  void Succeeded(std::string_view address);

 private:
  struct Entry {
    int failures = 0;                 // since windowStart
    Clock::time_point windowStart{};  // of the first failure counted
    Clock::time_point lockedUntil{};
    int locks = 0;  // locks so far, for the growing length
  };
  // Drops what no longer counts, so that many addresses cannot fill memory.
  void prune(Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// A wait as a person says it, rounded up: "45 seconds", "2 minutes", "1 hour".
std::string WaitInWords(std::chrono::seconds wait);

}  // namespace zeltra::api
