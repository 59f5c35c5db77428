// Writing values out: the output buffer in front of the writer, how values print,
// and the escapers of each context.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ast.hpp"
#include "platform/html/value.hpp"
#include "platform/html/writer.hpp"

namespace zeltra::html::detail {

// Collects small writes into larger ones for the writer. Whatever it holds is
// passed on by Flush, also when execution stops on an error.
class Output {
 public:
  explicit Output(Writer& w) : writer_(w) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Append(std::string_view s) {
    std::size_t n = s.size();
    if (n > kSize - used_) {
      Flush();
      if (n >= kSize) {
        writer_.Write(s);
        return;
      }
    }
    char* d = buf_ + used_;
    const char* p = s.data();
    // Most pieces are short: copy them with two overlapping moves instead of a call.
    if (n >= 8 && n <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + n - 4, &b, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) d[i] = p[i];
    } else {
      std::memcpy(d, p, n);
    }
    used_ += n;
  }
  void Push(char c) {
    if (used_ == kSize) Flush();
    buf_[used_++] = c;
  }
  void Flush() {
    if (used_ == 0) return;
    std::size_t n = used_;
    used_ = 0;
    writer_.Write(std::string_view(buf_, n));
  }

 private:
  static constexpr std::size_t kSize = 8192;
  Writer& writer_;
  std::size_t used_ = 0;
  char buf_[kSize];
};

// A std::string with Output's interface.
struct StringSink {
  std::string& s;
  void Append(std::string_view v) { s.append(v); }
  void Push(char c) { s.push_back(c); }
};

// Scratch space reused across the values of one execution.
struct Scratch {
  std::string a;
  std::string b;
};

// Writes `v` escaped by `esc`.
void EmitValue(const Value& v, Escaper esc, Output& out, Scratch& scratch);

// The text form of a value, as Go's fmt prints it with %v ("+" names record
// fields). Strings print as themselves.
void PrintValue(const Value& v, std::string& out, bool plus = false);

// `v` as text: a view of the value's own string where there is one, else printed
// into `buf`.
std::string_view Stringify(const Value& v, std::string& buf);

// Go's time.Time String form in UTC: "2006-01-02 15:04:05 +0000 UTC".
void PrintTime(std::int64_t nanos, std::string& out);

// Go's %q of a string.
void QuoteString(std::string_view s, std::string& out);

}  // namespace zeltra::html::detail
