// Where execution writes its output. A writer that fails throws; execution stops
// with that error and what was written before stays written.
#pragma once

#include <string>
#include <string_view>

namespace zeltra::html {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Appends to a string the caller owns.
class StringWriter : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

}  // namespace zeltra::html
