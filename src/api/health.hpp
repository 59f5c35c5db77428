// GET /healthz, for a proxy in front of several instances: whether this instance can
// reach its database. One cheap statement at most once a second, its outcome given to
// every check in that second; a statement that takes longer than the limit counts as
// a failure, and the checks meanwhile do not queue behind it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "platform/http/handler.hpp"

namespace zeltra::api {

class HealthCheck {
 public:
  using Clock = std::chrono::steady_clock;
  // Answers true when the database took the statement.
  using Probe = std::function<bool()>;

  static constexpr auto kLimit = std::chrono::seconds(2);
  static constexpr auto kKept = std::chrono::seconds(1);
  // While the outcome stays the same, at most one access-log line this often.
  static constexpr auto kLogEvery = std::chrono::minutes(1);

  // Where the age of the kept outcome is read; a test moves its own clock on.
  using Now = std::function<Clock::time_point()>;

  explicit HealthCheck(
      Probe probe, Clock::duration limit = kLimit, Clock::duration kept = kKept,
      Now now = [] { return Clock::now(); })
      : probe_(std::move(probe)), limit_(limit), keep_(kept), now_(std::move(now)) {}

  // Whether the database answers: the kept outcome while it is younger than `kept`,
  // else a new probe's, waited for at most `limit` (a probe still running from before
  // is waited for, not started again).
  bool Healthy();

  // Whether the answer with this outcome goes to the access log: the first, one that
  // differs from the last logged, and one kLogEvery after it.
  bool ShouldLog(bool healthy, Clock::time_point now);

 private:
  Probe probe_;
  Clock::duration limit_, keep_;
  Now now_;
  std::mutex mutex_;
  std::optional<bool> kept_;
  Clock::time_point keptAt_{};
  std::shared_future<bool> running_;
  std::optional<bool> logged_;
  Clock::time_point loggedAt_{};
};

// The handler of GET /healthz: 200 "ok" or 503 "database unreachable", text, never
// stored by a cache; left out of the access log as HealthCheck::ShouldLog says. Once
// AnnounceShutdown has been called, 503 "shutting down", whatever the database.
http::Handler healthzHandler();

// The server is about to stop: a proxy that checks /healthz is to send it no more.
void AnnounceShutdown();

}  // namespace zeltra::api
