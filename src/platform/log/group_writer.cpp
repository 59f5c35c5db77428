#include "detail/group_writer.hpp"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace zeltra::log {

// One line, its bytes right after it in the same allocation.
struct GroupWriter::Line {
  Line* next;
  std::size_t size;

  static Line* Make(std::string_view text) {
    void* memory = ::operator new(sizeof(Line) + text.size());
    Line* line = new (memory) Line{nullptr, text.size()};
    std::memcpy(line->bytes(), text.data(), text.size());
    return line;
  }
  static void Free(Line* line) { ::operator delete(line); }

  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  std::string_view text() { return {bytes(), size}; }
};

GroupWriter::~GroupWriter() {
  for (Line* line = newest_.exchange(nullptr); line;) {
    Line* next = line->next;
    Line::Free(line);
    line = next;
  }
}

void GroupWriter::Add(std::string_view text) {
  while (pending_.load(std::memory_order_relaxed) >= maxPending_) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  Line* line = Line::Make(text);
  pending_.fetch_add(1, std::memory_order_relaxed);
  line->next = newest_.load(std::memory_order_relaxed);
  while (!newest_.compare_exchange_weak(line->next, line)) {
  }
  // Whoever clears `writing_` looks for lines again after, and whoever adds a line
  // looks at `writing_` after: one of the two sees the other, so no line is left.
  while (newest_.load() != nullptr) {
    if (writing_.exchange(true)) return;
    writeWaiting();
    writing_.store(false);
  }
}

// Takes the lines added so far and writes them, oldest first, in writes of at most
// maxWrite_ bytes that each end at a line's end.
void GroupWriter::writeWaiting() {
  Line* oldest = nullptr;
  for (Line* line = newest_.exchange(nullptr); line;) {
    Line* next = line->next;
    line->next = oldest;
    oldest = line;
    line = next;
  }
  std::size_t taken = 0;
  auto writeGroup = [&] {
    if (group_.empty()) return;
    try {
      write_(group_);
    } catch (...) {
      // A log that cannot be written loses these lines, not its writer.
    }
    group_.clear();
  };
  for (Line* line = oldest; line;) {
    Line* next = line->next;
    if (group_.size() + line->size > maxWrite_) writeGroup();
    group_.append(line->text());
    Line::Free(line);
    ++taken;
    line = next;
  }
  writeGroup();
  pending_.fetch_sub(taken, std::memory_order_relaxed);
}

}  // namespace zeltra::log
