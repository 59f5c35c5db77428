#include "api/health.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace zeltra::api {
namespace {

using namespace std::chrono_literals;
using Clock = HealthCheck::Clock;

TEST(HealthCheck, AnOutcomeIsKeptForItsTimeThenProbedAgain) {
  std::atomic<int> probes{0};
  std::atomic<bool> answers{true};
  Clock::time_point now{};
  HealthCheck check([&] { return ++probes, answers.load(); }, 1s, 50ms, [&] { return now; });
  EXPECT_TRUE(check.Healthy());
  answers = false;
  now += 49ms;
  EXPECT_TRUE(check.Healthy());  // kept
  EXPECT_EQ(probes, 1);
  now += 11ms;
  EXPECT_FALSE(check.Healthy());
  EXPECT_EQ(probes, 2);
}

// A database that does not answer makes the check fail at its limit; the checks that
// follow wait for the same probe rather than start more, and it counts once it ends.
TEST(HealthCheck, AProbeThatHangsFailsAtTheLimitAndIsNotStartedTwice) {
  std::atomic<int> probes{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HealthCheck check(
      [&] {
        ++probes;
        released.wait();
        return true;
      },
      200ms, 0ms);
  const auto start = Clock::now();
  EXPECT_FALSE(check.Healthy());
  EXPECT_FALSE(check.Healthy());
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(probes, 1);
  release.set_value();
  EXPECT_TRUE(check.Healthy());
  EXPECT_EQ(probes, 1);
  EXPECT_TRUE(check.Healthy());
  EXPECT_EQ(probes, 2);
}

TEST(HealthCheck, AProbeThatThrowsIsAFailure) {
  HealthCheck check([]() -> bool { throw std::runtime_error("no connection"); }, 1s, 0ms);
  EXPECT_FALSE(check.Healthy());
}

TEST(HealthCheck, OneLogLineAMinuteWhileTheOutcomeStaysTheSame) {
  HealthCheck check([] { return true; });
  const Clock::time_point t0{};
  EXPECT_TRUE(check.ShouldLog(true, t0));
  EXPECT_FALSE(check.ShouldLog(true, t0 + 59s));
  EXPECT_TRUE(check.ShouldLog(false, t0 + 59s));  // a change is logged at once
  EXPECT_FALSE(check.ShouldLog(false, t0 + 70s));
  EXPECT_TRUE(check.ShouldLog(true, t0 + 71s));
  EXPECT_TRUE(check.ShouldLog(true, t0 + 131s));
}

// Announced once for the whole process: so the last test here.
TEST(Healthz, OnceTheShutdownIsAnnouncedEveryCheckFails) {
  auto healthz = healthzHandler();
  AnnounceShutdown();
  http::ResponseWriter w;
  http::Request r;
  healthz(w, r);
  EXPECT_EQ(w.Status(), 503u);
  EXPECT_EQ(w.Body(), "shutting down\n");
  EXPECT_EQ(w.SentHeader().Get("Cache-Control"), "no-store");
}

}  // namespace
}  // namespace zeltra::api
