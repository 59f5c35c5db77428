#include "platform/log/detail/write_whole.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zeltra::log {
namespace {

using namespace std::chrono_literals;

std::atomic<int> interruptions{0};

void countInterruption(int) {
  interruptions.fetch_add(1, std::memory_order_relaxed);
}

// Bytes that differ from place to place, so that a piece written twice, lost or out
// of order shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return bytes;
}

// Much more than a pipe holds, read slowly, while the writing thread is interrupted by
// a signal that does not restart system calls: the writes come back short or with
// EINTR, and on a non-blocking pipe with EAGAIN, over and over.
TEST(WriteWhole, ShortAndInterruptedWritesStillDeliverEveryByteInOrder) {
  struct sigaction action {};
  action.sa_handler = countInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  const bool nonBlocking[] = {false, true};
  const std::string bytes = pattern(1 << 20);
  for (bool nonBlock : nonBlocking) {
    SCOPED_TRACE(nonBlock ? "non-blocking pipe" : "blocking pipe");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    if (nonBlock) ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    interruptions = 0;

    std::string received;
    std::thread reader([&] {
      char buffer[4096];
      for (;;) {
        // Slow on purpose, so that the pipe stays full and the writes come back short.
        std::this_thread::sleep_for(100us);
        ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
    });
    std::atomic<bool> written{false};
    bool whole = false;
    std::thread writer([&] {
      whole = WriteWhole(ends[1], bytes);
      written = true;
    });
    pthread_t target = writer.native_handle();
    while (!written) {
      ::pthread_kill(target, SIGUSR1);
      // Paced, so that the writer gets on between the interruptions.
      std::this_thread::sleep_for(200us);
    }
    writer.join();
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);

    EXPECT_TRUE(whole);
    EXPECT_GT(interruptions.load(), 0);
    ASSERT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
  }
  ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(WriteWhole, ARefusingDescriptorIsReportedNotRetried) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  EXPECT_FALSE(WriteWhole(ends[1], "a line\n"));
  ::close(ends[1]);
  EXPECT_FALSE(WriteWhole(-1, "a line\n"));
  EXPECT_TRUE(WriteWhole(-1, ""));
  ::sigaction(SIGPIPE, &previous, nullptr);
}

// A file opened for writing at its start (as a shell's ">" opens it) is turned to
// appending: lines from many threads land after what it held, each whole, and the
// descriptor's own offset stays where it was. A pipe is left to WriteWhole.
TEST(AppendWhole, LinesFromManyThreadsLandWholeAtTheEndOfTheFile) {
  char path[] = "/tmp/zeltra-append-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::write(fd, "kept\n", 5), 5);
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  ASSERT_TRUE(PrepareAppend(fd));
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_APPEND, 0);

  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([fd, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string line =
            std::to_string(t) + " " + pattern(100 + (t * 131 + i * 17) % 3000) + "\n";
        ASSERT_TRUE(AppendWhole(fd, line));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);

  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(all.size()))) > 0;)
    all.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  ASSERT_TRUE(all.starts_with("kept\n"));
  std::size_t lines = 0;
  for (std::size_t at = 5; at < all.size(); ++lines) {
    std::size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string_view line(all.data() + at, end - at);
    std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string_view::npos);
    EXPECT_EQ(line.substr(space + 1), pattern(line.size() - space - 1)) << "line " << lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  EXPECT_FALSE(PrepareAppend(ends[1]));
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace zeltra::log
