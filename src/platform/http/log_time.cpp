#include "detail/log_time.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>

namespace zeltra::http {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Stamp {
  std::time_t second = std::numeric_limits<std::time_t>::min();
  std::size_t length = 0;
  char text[48] = {};
};

Stamp format(std::time_t second) {
  std::tm local{};
  localtime_r(&second, &local);
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  Stamp stamp;
  stamp.second = second;
  int length =
      std::snprintf(stamp.text, sizeof stamp.text, "%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld",
                    local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                    local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
  stamp.length = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof stamp.text - 1);
  return stamp;
}

// The stamps of the last few seconds, for every thread: a request that arrived a
// second or two before it is logged finds its second here as well. The lock is
// taken once a second per thread, never while a line is written.
class RecentStamps {
 public:
  Stamp Get(std::time_t second) {
    std::lock_guard lock(mutex_);
    Stamp& slot = slots_[static_cast<std::size_t>(second) % slots_.size()];
    if (slot.second != second) slot = format(second);
    return slot;
  }

 private:
  std::mutex mutex_;
  std::array<Stamp, 4> slots_;
};

RecentStamps& recentStamps() {
  static RecentStamps stamps;
  return stamps;
}

}  // namespace

void AppendLogTime(std::string& out, std::chrono::system_clock::time_point time) {
  std::time_t second = std::chrono::system_clock::to_time_t(time);
  // A connection's requests run on its one thread, in order, so the thread's last
  // stamp is the one it needs next until the clock moves on.
  thread_local Stamp last;
  if (last.second != second) last = recentStamps().Get(second);
  out.append(last.text, last.length);
}

}  // namespace zeltra::http
