/*
 * Open traces on a thread form a chain: each constructor saves the current pointer and its
 * destructor restores it, so traces must close in the reverse order of opening.
 */
#include "platform/store/statement_trace.hpp"

namespace zeltra::store {
namespace {
thread_local StatementTrace* current = nullptr;
}

StatementTrace::StatementTrace() : outer_(current) {
  current = this;
}

StatementTrace::~StatementTrace() {
  current = outer_;
}

StatementTrace* StatementTrace::Current() {
  return current;
}

void StatementTrace::Note(const std::string& text, const std::vector<Value>& params,
                          const std::vector<CellKind>& kinds, std::chrono::nanoseconds took) {
  time_ += took;
  if (!timeOnly_) statements_.push_back({text, params, kinds});
}

}  // namespace zeltra::store
