// The answer a handler writes. It is buffered: the server sends status, headers and
// body when the handler returns, so the access log, the panic guard and
// Content-Length all read from here.
#pragma once

#include "platform/http/headers.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zeltra::http {

class ResponseWriter {
 public:
  // The header fields to send; changes after the answer has begun are ignored.
  Headers& Header() { return begun_ ? ignoredHeaders_ : header_; }
  const Headers& SentHeader() const { return header_; }

  // Sets the status and begins the answer; later calls change nothing.
  void WriteHeader(unsigned status);

  // Appends body bytes, beginning the answer with 200 first if needed.
  void Write(std::string_view bytes);

  // The status written, or 200 when the handler set none.
  unsigned Status() const { return status_ == 0 ? 200 : status_; }
  bool Begun() const { return begun_; }
  std::uint64_t BytesWritten() const { return body_.size(); }
  const std::string& Body() const { return body_; }
  std::string& MutableBody() { return body_; }

 private:
  Headers header_;
  Headers ignoredHeaders_;
  std::string body_;
  unsigned status_ = 0;
  bool begun_ = false;
};

}  // namespace zeltra::http
