// Writing values out: the output buffer in front of the writer, how values print,
// and the escapers of each context.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ast.hpp"
#include "platform/html/value.hpp"
#include "platform/html/writer.hpp"

namespace zeltra::html::detail {

// Collects small writes into larger ones for the writer, in room the writer lends
// where it does (see Writer::Room), else in a buffer of its own. Whatever it holds is
// passed on by Flush, also when execution stops on an error.
class Output {
 public:
  explicit Output(Writer& w) : writer_(w) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (lent_) writer_.Commit(used_);
  }

  void Append(std::string_view s) {
    std::size_t n = s.size();
    if (n > room_ - used_) [[unlikely]] {
      appendLong(s);
      return;
    }
    char* d = at_ + used_;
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
  void Flush() {
    std::size_t n = used_;
    used_ = 0;
    if (lent_) {
      lent_ = false;
      at_ = own_;
      room_ = kSize;
      writer_.Commit(n);
    } else if (n > 0) {
      writer_.Write(std::string_view(own_, n));
    }
  }

 private:
  static constexpr std::size_t kSize = 8192;
  static constexpr std::size_t kLoan = 16384;

  // A piece that does not fit what is left: what is held goes on first, then the
  // piece goes into fresh room, or straight on when it is as large as a buffer.
  [[gnu::noinline]] void appendLong(std::string_view s) {
    Flush();
    std::span<char> room = writer_.Room(std::max(kLoan, s.size()));
    if (!room.empty()) {
      at_ = room.data();
      room_ = room.size();
      lent_ = true;
    } else if (s.size() >= kSize) {
      writer_.Write(s);
      return;
    }
    std::memcpy(at_, s.data(), s.size());
    used_ = s.size();
  }

  Writer& writer_;
  char* at_ = own_;
  std::size_t room_ = kSize;
  std::size_t used_ = 0;
  bool lent_ = false;
  char own_[kSize];
};

// A std::string with Output's interface.
struct StringSink {
  std::string& s;
  void Append(std::string_view v) { s.append(v); }
};

// Scratch space reused across the values of one execution.
struct Scratch {
  std::string a;
  std::string b;
};

// Writes `v` escaped by `esc`.
void EmitValue(const Value& v, Escaper esc, Output& out, Scratch& scratch);

// Where a value escaped by `esc` may be written plainly (PlainWhere's bits).
std::uint8_t PlainFor(Escaper esc);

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
