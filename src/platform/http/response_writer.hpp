// The answer a handler writes. It is buffered: the server sends status, headers and
// body when the handler returns, so the access log, the panic guard and
// Content-Length all read from here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/headers.hpp"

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
  // The same for bytes made whole elsewhere: taken over rather than copied when
  // nothing was written before them.
  void WriteMoved(std::string&& bytes);
  // Makes room for a body of about `bytes`, for an answer whose size is known in
  // advance: a large body is then made in one piece, not copied as it grows, and
  // on huge pages.
  void Reserve(std::size_t bytes);
  // Lends `size` bytes after the body to write into in place (beginning the answer
  // as Write does); CommitRoom keeps the first `used` of them. Nothing else may be
  // written to the body while the room is out.
  std::span<char> Room(std::size_t size);
  void CommitRoom(std::size_t used) { body_.resize(lent_ + used); }

  // Appends `length` bytes of the open file `fd` from `offset`, after what Write
  // wrote: the server copies them from the file to the socket in pieces, so a large
  // file is never held in memory. The writer keeps a descriptor of its own. At most
  // one file per answer; nothing may be written after it.
  void WriteFile(int fd, std::uint64_t offset, std::uint64_t length);

  // Appends `length` bytes of `bytes` from `offset`, after what Write wrote, without
  // copying them: the writer holds `bytes` until the answer has been sent, so they must
  // not change. At most one such part per answer; nothing may be written after it.
  void WriteShared(std::shared_ptr<const std::string> bytes, std::size_t offset,
                   std::size_t length);
  // The part WriteShared gave, or the empty text.
  std::string_view Shared() const { return shared_; }

  // The file part of the body, if WriteFile gave one.
  struct FilePart {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    ~FilePart();
  };
  const FilePart* File() const { return file_.get(); }

  // The status written, or 200 when the handler set none.
  unsigned Status() const { return status_ == 0 ? 200 : status_; }
  bool Begun() const { return begun_; }
  std::uint64_t BytesWritten() const {
    return body_.size() + shared_.size() + (file_ ? file_->length : 0);
  }
  // Keeps this answer out of the access log (a health check's, repeated every few
  // seconds by a proxy, says nothing new most of the time).
  void LeaveOutOfAccessLog() { leftOutOfLog_ = true; }
  bool LeftOutOfAccessLog() const { return leftOutOfLog_; }

  const std::string& Body() const { return body_; }

 private:
  Headers header_;
  Headers ignoredHeaders_;
  std::string body_;
  std::size_t lent_ = 0;  // where the room that Room lent begins
  std::shared_ptr<const std::string> sharedOwner_;
  std::string_view shared_;
  std::shared_ptr<const FilePart> file_;
  unsigned status_ = 0;
  bool begun_ = false;
  bool leftOutOfLog_ = false;
};

}  // namespace zeltra::http
