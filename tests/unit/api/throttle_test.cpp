/*
 * Checks how failed logins lock an address, for how long, and how the wait is put into words. The
 * tests pass their own time points to the throttle, so hours of locking are played through without
 * sleeping.
 */
#include "api/throttle.hpp"

#include <gtest/gtest.h>

namespace zeltra::api {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

// Locks the address from `start` on with five failures a second apart; returns the
// lock's length.
std::optional<std::chrono::seconds> failFiveTimes(LoginThrottle& throttle, std::string_view address,
                                                  Clock::time_point start) {
  std::optional<std::chrono::seconds> lock;
  for (int i = 0; i < LoginThrottle::kFailures; ++i) {
    // Looks at the result of the failure before, so a lock that comes earlier than the last one is
    // reported.
    EXPECT_FALSE(lock) << "locked after " << i << " failures";
    lock = throttle.Failed(address, start + std::chrono::seconds(i));
  }
  return lock;
}

TEST(LoginThrottle, EachLockLastsTwiceTheOneBeforeUpToAnHour) {
  LoginThrottle throttle;
  auto now = Clock::time_point{} + 1000h;
  // 60 s doubled five times is 1920 s; the next doubling, 3840 s, is cut to an hour.
  const std::chrono::seconds lengths[] = {60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s};
  for (auto expected : lengths) {
    auto lock = failFiveTimes(throttle, "10.0.0.1", now);
    ASSERT_TRUE(lock);
    EXPECT_EQ(*lock, expected);
    // The fifth failure, 4 s after the first, starts the lock. With 60 s, one second is left at 63
    // s and none at 64 s, where the next round begins.
    auto last = now + 4s;
    EXPECT_EQ(throttle.Locked("10.0.0.1", last), expected);
    EXPECT_EQ(throttle.Locked("10.0.0.1", last + expected - 1s), 1s);
    EXPECT_FALSE(throttle.Locked("10.0.0.1", last + expected));
    EXPECT_FALSE(throttle.Locked("10.0.0.2", last));
    now = last + expected;
  }
  // A success forgets it all: the next lock is the first again.
  throttle.Succeeded("10.0.0.1");
  EXPECT_EQ(failFiveTimes(throttle, "10.0.0.1", now), 60s);
}

TEST(LoginThrottle, FailuresCountWithinAMinute) {
  LoginThrottle throttle;
  auto now = Clock::time_point{} + 1000h;
  for (int i = 0; i < LoginThrottle::kFailures - 1; ++i) EXPECT_FALSE(throttle.Failed("a", now));
  // The fifth comes after the minute: the count starts again with it.
  now += 61s;
  // If the four old failures still counted, the first of these would lock.
  for (int i = 0; i < LoginThrottle::kFailures - 1; ++i) EXPECT_FALSE(throttle.Failed("a", now));
  EXPECT_EQ(throttle.Failed("a", now), 60s);
}

TEST(LoginThrottle, TheWaitInWords) {
  struct Case {
    std::chrono::seconds wait;
    const char* words;
  };
  // Parts of a unit round up: 61 s gives 2 minutes, and 3599 s gives 60 minutes because hours
  // start at 3600 s.
  const Case cases[] = {{1s, "1 second"},   {45s, "45 seconds"},   {60s, "1 minute"},
                        {61s, "2 minutes"}, {3599s, "60 minutes"}, {3600s, "1 hour"},
                        {7200s, "2 hours"}};
  for (const auto& c : cases) EXPECT_EQ(WaitInWords(c.wait), c.words) << c.wait.count();
}

}  // namespace
}  // namespace zeltra::api
