// Lines from many threads to one descriptor, written in groups.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zeltra::log {

// Each thread hands over its whole lines; the first that finds nobody writing
// writes what has gathered, and goes on while more came meanwhile; the others only
// add theirs and return. Under load one write then carries many lines, and with one
// line at a time it is written at once. Handing over a line takes no lock: with
// more threads than cores, a thread put to sleep while holding one (a mutex of ours,
// or the file's own in the kernel when every thread writes) would make all the
// others sleep and wake in turn behind it. Lines keep the order in which they were
// added, each thread's in its own order, and a write carries whole lines only, at
// most `maxWrite` bytes of them (a longer line goes alone).
class GroupWriter {
 public:
  using WriteFn = std::function<void(std::string_view bytes)>;

  GroupWriter(std::size_t maxWrite, WriteFn write, std::size_t maxPending = 1 << 16)
      : maxWrite_(maxWrite), maxPending_(maxPending), write_(std::move(write)) {}
  GroupWriter(const GroupWriter&) = delete;
  GroupWriter& operator=(const GroupWriter&) = delete;
  ~GroupWriter();

  // `line` ends with its line feed. Returns once it is written or another thread
  // writing will write it.
  void Add(std::string_view line);

 private:
  struct Line;

  void writeWaiting();

  const std::size_t maxWrite_;
  // A writer that cannot keep up holds back those that add lines beyond this many.
  const std::size_t maxPending_;
  const WriteFn write_;
  std::atomic<Line*> newest_{nullptr};  // the lines not yet taken, newest first
  std::atomic<std::size_t> pending_{0};
  std::atomic<bool> writing_{false};
  std::string group_;  // the next write's bytes, used by the thread writing
};

}  // namespace zeltra::log
