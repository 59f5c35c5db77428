#include "detail/pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zeltra::store {
namespace {

class SteadyClock : public PoolClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  bool WaitUntil(std::condition_variable& ready, std::unique_lock<std::mutex>& lock,
                 TimePoint until, const std::function<bool()>& served) override {
    return ready.wait_until(lock, until, served);
  }
};

// The pools of which this thread holds a connection now, once per connection.
thread_local std::vector<const Pool*> held;

bool holds(const Pool* pool) {
  return std::find(held.begin(), held.end(), pool) != held.end();
}

void forget(const Pool* pool) {
  // A lease ended on another thread than its own is simply not found.
  if (auto found = std::find(held.rbegin(), held.rend(), pool); found != held.rend()) {
    held.erase(std::next(found).base());
  }
}

std::string duration(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return fmt::format("{} s", time.count() / 1000);
  return fmt::format("{} ms", time.count());
}

}  // namespace

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection, bool reused)
    : pool_(std::move(pool)), connection_(std::move(connection)), reused_(reused) {
  held.push_back(pool_.get());
}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    giveBack();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
    reused_ = other.reused_;
  }
  return *this;
}

Lease::~Lease() {
  giveBack();
}

void Lease::giveBack() {
  if (!pool_ || !connection_) return;
  forget(pool_.get());
  pool_->Release(std::move(connection_));
}

Pool::Pool(DataSource source, PoolLimits limits, std::shared_ptr<PoolClock> clock)
    : source_(std::move(source)),
      limits_(limits),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()) {
  closer_ = std::jthread([this](std::stop_token stop) { closeIdle(stop); });
}

Pool::~Pool() {
  closer_.request_stop();
  if (closer_.joinable()) closer_.join();
}

std::size_t Pool::OpenConnections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

Result<std::unique_ptr<Connection>> Pool::take(std::unique_lock<std::mutex>& lock, bool nested) {
  // Nobody waits while a connection is idle or the cap is not reached: a newcomer
  // goes past those in line only when it must not wait at all.
  if (!idle_.empty() && (waiters_.empty() || nested)) {
    auto connection = std::move(idle_.back().connection);
    idle_.pop_back();
    return connection;
  }
  if ((waiters_.empty() && !atCap()) || nested) {
    ++open_;
    return std::unique_ptr<Connection>();
  }
  Waiter me;
  waiters_.push_back(&me);
  if (!clock_->WaitUntil(me.ready, lock, clock_->Now() + limits_.acquireTimeout,
                         [&] { return me.served; })) {
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
    return Error(ErrorCode::kUnavailable, fmt::format("database: no connection free within {}",
                                                      duration(limits_.acquireTimeout)));
  }
  return std::move(me.connection);
}

Result<Lease> Pool::Acquire(bool fresh) {
  bool nested = holds(this);
  auto taken = [&] {
    std::unique_lock lock(mutex_);
    return take(lock, nested);
  }();
  if (!taken) return taken.error();
  if (*taken) {
    // One the server closed while it was idle is dropped (outside the lock: closing
    // it may take a moment); a new one opens in its place.
    if (!fresh && (*taken)->LooksAlive()) {
      return Lease(shared_from_this(), std::move(*taken), true);
    }
    taken->reset();
  }
  auto opened = hosts_.Open(source_);
  if (!opened) {
    std::lock_guard lock(mutex_);
    freePlace();
    return opened.error();
  }
  return Lease(shared_from_this(), std::move(*opened), false);
}

void Pool::Release(std::unique_ptr<Connection> connection) {
  std::unique_lock lock(mutex_);
  // Beyond the cap (after a nested lease) it is closed, so that the cap holds again.
  if (connection->Broken() || (limits_.maxOpen != 0 && open_ > limits_.maxOpen)) {
    freePlace();
    lock.unlock();
    connection.reset();  // outside the lock: closing may take a moment
    return;
  }
  if (!waiters_.empty()) {
    Waiter* first = waiters_.front();
    waiters_.pop_front();
    first->connection = std::move(connection);
    first->served = true;
    // Under the lock: the waiter ends, and its condition with it, once it has the lock.
    first->ready.notify_one();
    return;
  }
  idle_.push_back(Idle{std::move(connection), clock_->Now()});
}

void Pool::freePlace() {
  if (!waiters_.empty() && (limits_.maxOpen == 0 || open_ <= limits_.maxOpen)) {
    Waiter* first = waiters_.front();
    waiters_.pop_front();
    first->served = true;
    first->ready.notify_one();
    return;
  }
  --open_;
}

void Pool::closeIdle(std::stop_token stop) {
  auto period = std::clamp<std::chrono::milliseconds>(
      limits_.idleTimeout / 2, std::chrono::milliseconds(10), std::chrono::seconds(30));
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    idleCheck_.wait_for(lock, stop, period, [] { return false; });
    if (stop.stop_requested()) break;
    std::vector<std::unique_ptr<Connection>> closing;
    auto now = clock_->Now();
    // The front ones came back first, so they have been idle the longest.
    while (idle_.size() > limits_.maxIdle && now - idle_.front().since >= limits_.idleTimeout) {
      closing.push_back(std::move(idle_.front().connection));
      idle_.pop_front();
      --open_;
    }
    if (closing.empty()) continue;
    lock.unlock();
    closing.clear();
    lock.lock();
  }
}

}  // namespace zeltra::store
