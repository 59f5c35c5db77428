// Lines handed over by many threads at once: every one written whole, in its
// thread's order, the writes within their size, and lines that come while another
// thread writes written by that one.
#include "platform/log/detail/group_writer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zeltra::log {
namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<std::string> writes;
  void Add(std::string_view bytes) {
    std::lock_guard lock(mutex);
    writes.emplace_back(bytes);
  }
};

TEST(GroupWriter, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
  constexpr std::size_t kMaxWrite = 4096;
  constexpr int kThreads = 16;
  constexpr int kLines = 1000;
  Recorded recorded;
  // A slow writer, so that lines gather while it writes.
  GroupWriter writer(kMaxWrite, [&](std::string_view bytes) {
    recorded.Add(bytes);
    std::this_thread::yield();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, t] {
      for (int i = 0; i < kLines; ++i) {
        // Lengths vary, one in a hundred longer than a write may be.
        std::string pad(i % 100 == 0 ? kMaxWrite + 10 : std::size_t(i % 50), 'x');
        writer.Add(std::to_string(t) + " " + std::to_string(i) + " " + pad + "\n");
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::map<int, int> next;  // thread -> the line it should write next
  for (const std::string& write : recorded.writes) {
    ASSERT_FALSE(write.empty());
    ASSERT_EQ(write.back(), '\n') << "a write ends inside a line";
    std::istringstream lines(write);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      int t = -1, i = -1;
      std::string pad;
      std::istringstream fields(line);
      fields >> t >> i;
      std::getline(fields, pad);
      ASSERT_EQ(i, next[t]) << "thread " << t << "'s lines out of order or lost";
      ASSERT_EQ(pad.size(), 1 + (i % 100 == 0 ? kMaxWrite + 10 : std::size_t(i % 50)));
      ++next[t];
      ++count;
    }
    if (count > 1) {
      EXPECT_LE(write.size(), kMaxWrite) << "a group beyond its size";
    }
  }
  ASSERT_EQ(next.size(), std::size_t(kThreads));
  for (const auto& [t, lines] : next) EXPECT_EQ(lines, kLines) << "thread " << t;
}

TEST(GroupWriter, LinesAddedWhileOneIsWrittenGoOutTogetherNext) {
  std::vector<std::string> writes;
  GroupWriter* self = nullptr;
  GroupWriter writer(4096, [&](std::string_view bytes) {
    writes.emplace_back(bytes);
    if (writes.size() == 1) {
      // Another thread's lines while this one writes: they are left to this one.
      std::thread other([&] {
        self->Add("two\n");
        self->Add("three\n");
      });
      other.join();
      EXPECT_EQ(writes.size(), 1u) << "the other thread wrote while this one was writing";
    }
  });
  self = &writer;
  writer.Add("one\n");
  EXPECT_EQ(writes, (std::vector<std::string>{"one\n", "two\nthree\n"}));
}

TEST(GroupWriter, OneLineAtATimeIsWrittenAtOnce) {
  std::vector<std::string> writes;
  GroupWriter writer(4096, [&](std::string_view bytes) { writes.emplace_back(bytes); });
  writer.Add("one\n");
  EXPECT_EQ(writes, std::vector<std::string>{"one\n"});
  writer.Add("two\n");
  EXPECT_EQ(writes, (std::vector<std::string>{"one\n", "two\n"}));
}

TEST(GroupWriter, AFailingWriteLosesItsLinesNotTheWriter) {
  int calls = 0;
  std::vector<std::string> writes;
  GroupWriter writer(4096, [&](std::string_view bytes) {
    if (++calls == 1) throw std::runtime_error("disk full");
    writes.emplace_back(bytes);
  });
  writer.Add("lost\n");
  writer.Add("kept\n");
  EXPECT_EQ(writes, std::vector<std::string>{"kept\n"});
}

}  // namespace
}  // namespace zeltra::log
