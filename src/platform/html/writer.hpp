// Where execution writes its output. A writer that fails throws; execution stops
// with that error and what was written before stays written.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zeltra::html {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view bytes) = 0;

  // A writer that keeps what it is given in memory may lend room there, so that the
  // engine writes in place rather than into a buffer of its own that is then copied:
  // Room gives `size` bytes after what was written, or nothing where the writer lends
  // none, and Commit keeps the first `used` of them. One loan at a time; Write is not
  // called while one is out.
  virtual std::span<char> Room(std::size_t size) {
    (void)size;
    return {};
  }
  virtual void Commit(std::size_t used) { (void)used; }
};

// Appends to a string the caller owns.
class StringWriter : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_.append(bytes); }
  std::span<char> Room(std::size_t size) override {
    lent_ = out_.size();
    out_.resize(lent_ + size);
    return {out_.data() + lent_, size};
  }
  void Commit(std::size_t used) override { out_.resize(lent_ + used); }

 private:
  std::string& out_;
  std::size_t lent_ = 0;
};

}  // namespace zeltra::html
