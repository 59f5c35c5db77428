#include "api/health.hpp"

#include <atomic>
#include <thread>
#include <utility>

#include "orm/orm.hpp"

namespace zeltra::api {

bool HealthCheck::Healthy() {
  std::shared_future<bool> running;
  {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    if (kept_ && now - keptAt_ < keep_) return *kept_;
    if (!running_.valid()) {
      // The probe runs on a thread of its own, so that a database that does not
      // answer holds that thread, not the checks.
      std::packaged_task<bool()> task([probe = probe_] {
        try {
          return probe();
        } catch (...) {
          return false;
        }
      });
      running_ = task.get_future().share();
      std::thread(std::move(task)).detach();
    }
    running = running_;
  }
  const bool answered = running.wait_for(limit_) == std::future_status::ready;
  const bool healthy = answered && running.get();
  std::lock_guard lock(mutex_);
  // A probe that has ended makes way for the next; one still running is left to end.
  if (running_.valid() && running_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    running_ = {};
  }
  kept_ = healthy;
  keptAt_ = now_();
  return healthy;
}

bool HealthCheck::ShouldLog(bool healthy, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (logged_ == healthy && now - loggedAt_ < kLogEvery) return false;
  logged_ = healthy;
  loggedAt_ = now;
  return true;
}

namespace {
std::atomic<bool> shuttingDown = false;
}  // namespace

void AnnounceShutdown() {
  shuttingDown = true;
}

http::Handler healthzHandler() {
  auto check = std::make_shared<HealthCheck>([] { return !orm::currDB.Exec("SELECT 1").Err(); });
  return [check](http::ResponseWriter& w, http::Request&) {
    const bool stopping = shuttingDown;
    const bool healthy = !stopping && check->Healthy();
    if (!check->ShouldLog(healthy, HealthCheck::Clock::now())) w.LeaveOutOfAccessLog();
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    w.Header().Set("Cache-Control", "no-store");
    w.WriteHeader(healthy ? 200 : 503);
    w.Write(healthy ? "ok\n" : stopping ? "shutting down\n" : "database unreachable\n");
  };
}

}  // namespace zeltra::api
