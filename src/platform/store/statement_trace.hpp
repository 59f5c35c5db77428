// A record of the statements one thread runs, for measurements: while a trace is
// open on a thread, every statement the store runs there is noted with its bound
// arguments and result kinds, and the time it took, its rows handed out included.
// Without an open trace a statement costs one test of a thread-local pointer more.
//
//   store::StatementTrace trace;
//   db.Preload(&Teacher::Classes).Find(teachers);
//   trace.Statements(), trace.Time()
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/store/value.hpp"

namespace zeltra::store {

class StatementTrace {
 public:
  struct Statement {
    std::string text;
    std::vector<Value> params;
    std::vector<CellKind> kinds;  // how its result columns are read; empty without rows
  };

  // Opens a trace on this thread; one opened inside another takes over until it closes.
  StatementTrace();
  ~StatementTrace();
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  // Keeps the time alone, not the statements (for timing many runs).
  void TimeOnly() { timeOnly_ = true; }

  const std::vector<Statement>& Statements() const { return statements_; }
  std::chrono::nanoseconds Time() const { return time_; }

  // The trace open on this thread, or nullptr (for the store's connections).
  static StatementTrace* Current();
  void Note(const std::string& text, const std::vector<Value>& params,
            const std::vector<CellKind>& kinds, std::chrono::nanoseconds took);

 private:
  StatementTrace* outer_;
  std::vector<Statement> statements_;
  std::chrono::nanoseconds time_{0};
  bool timeOnly_ = false;
};

}  // namespace zeltra::store
