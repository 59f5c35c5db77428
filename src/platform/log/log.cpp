#include "platform/log/log.hpp"

#include <limits.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "detail/group_writer.hpp"
#include "detail/write_whole.hpp"

namespace zeltra::log {
namespace {

constexpr const char* kDatedPattern = "%Y/%m/%d %H:%M:%S %v";
constexpr const char* kBarePattern = "%v";

// Every request writes through these, so they are read without a lock; tests swap
// them for sinks of their own.
struct Loggers {
  using Logger = std::atomic<std::shared_ptr<spdlog::logger>>;
  std::shared_ptr<spdlog::details::thread_pool> pool =
      std::make_shared<spdlog::details::thread_pool>(8192, 1);
  Logger process{
      makeSync("process", std::make_shared<spdlog::sinks::stderr_sink_mt>(), kDatedPattern)};
  // Set only while a test has put a sink of its own in place of standard output.
  Logger access;
  // Whether `access` is set, read for every line: the flag costs no lock, where
  // loading the atomic shared pointer takes one.
  std::atomic<bool> accessToSink{false};
  Logger storeErrors{makeAsync(std::make_shared<spdlog::sinks::stdout_sink_mt>())};

  static std::shared_ptr<spdlog::logger> makeSync(const char* name, spdlog::sink_ptr sink,
                                                  const char* pattern) {
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    logger->set_pattern(pattern, spdlog::pattern_time_type::local);
    logger->flush_on(spdlog::level::trace);
    return logger;
  }

  std::shared_ptr<spdlog::logger> makeAsync(spdlog::sink_ptr sink) {
    auto logger = std::make_shared<spdlog::async_logger>("store", std::move(sink), pool,
                                                         spdlog::async_overflow_policy::block);
    logger->set_pattern(kDatedPattern, spdlog::pattern_time_type::local);
    logger->flush_on(spdlog::level::trace);
    return logger;
  }
};

Loggers& loggers() {
  static Loggers instance;
  return instance;
}

// The access log on standard output. A file takes large appending writes whole; a
// pipe (a journal, a terminal) keeps a write whole among other writers' only up to
// PIPE_BUF bytes. Never destroyed: threads may still log while the process exits.
GroupWriter& accessOut() {
  static const bool appending = PrepareAppend(STDOUT_FILENO);
  static GroupWriter& writer = *new GroupWriter(appending ? 64 * 1024 : PIPE_BUF, [](auto bytes) {
    if (appending) {
      AppendWhole(STDOUT_FILENO, bytes);
    } else {
      WriteWhole(STDOUT_FILENO, bytes);
    }
  });
  return writer;
}

std::shared_ptr<spdlog::logger> current(Loggers::Logger Loggers::*which) {
  return (loggers().*which).load();
}

}  // namespace

void Print(std::string_view message) {
  current(&Loggers::process)->info(message);
}

void Access(std::string line) {
  auto& all = loggers();
  if (all.accessToSink.load(std::memory_order_acquire)) {
    if (auto logger = all.access.load()) {
      logger->info(line);
      return;
    }
  }
  line.push_back('\n');
  accessOut().Add(line);
}

void StoreError(std::string_view message) {
  current(&Loggers::storeErrors)->info(message);
}

void FlushStoreErrors() {
  // The async logger's flush is itself queued, so it returns once the queue ahead of
  // it has been written.
  current(&Loggers::storeErrors)->flush();
  auto& all = loggers();
  while (all.pool->queue_size() > 0) std::this_thread::yield();
}

void UseProcessSink(spdlog::sink_ptr sink) {
  loggers().process = Loggers::makeSync(
      "process", sink ? sink : std::make_shared<spdlog::sinks::stderr_sink_mt>(), kDatedPattern);
}

void UseAccessSink(spdlog::sink_ptr sink) {
  auto& all = loggers();
  all.access = sink ? Loggers::makeSync("access", std::move(sink), kBarePattern) : nullptr;
  all.accessToSink.store(all.access.load() != nullptr, std::memory_order_release);
}

void UseStoreErrorSink(spdlog::sink_ptr sink) {
  auto& all = loggers();
  all.storeErrors = all.makeAsync(sink ? sink : std::make_shared<spdlog::sinks::stdout_sink_mt>());
}

}  // namespace zeltra::log
