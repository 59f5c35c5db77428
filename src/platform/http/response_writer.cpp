/*
 * Builds one answer in memory, for the server to read back once the handler is done. Calls that
 * add to the body begin the answer with 200 if WriteHeader has not run, so status and headers come
 * first. Written bytes are collected in body_; a shared text or a file is only referred to.
 */
#include "platform/http/response_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/memory/huge_pages.hpp"

namespace zeltra::http {

void ResponseWriter::WriteHeader(unsigned status) {
  if (begun_) return;
  status_ = status;
  begun_ = true;
}

void ResponseWriter::Write(std::string_view bytes) {
  if (!begun_) WriteHeader(200);
  body_.append(bytes);
}

void ResponseWriter::WriteMoved(std::string&& bytes) {
  if (!begun_) WriteHeader(200);
  if (body_.empty()) {
    body_ = std::move(bytes);
  } else {
    body_.append(bytes);
  }
}

void ResponseWriter::Reserve(std::size_t bytes) {
  body_.reserve(bytes);
  memory::AdviseHugePages(body_.data(), body_.capacity());
}

std::span<char> ResponseWriter::Room(std::size_t size) {
  if (!begun_) WriteHeader(200);
  // Marks the old end for CommitRoom: with 10 bytes written, Room(100) and CommitRoom(30) leave
  // 40.
  lent_ = body_.size();
  body_.resize(lent_ + size);
  return {body_.data() + lent_, size};
}

void ResponseWriter::WriteShared(std::shared_ptr<const std::string> bytes, std::size_t offset,
                                 std::size_t length) {
  if (!begun_) WriteHeader(200);
  shared_ = std::string_view(*bytes).substr(offset, length);
  // Moving the pointer leaves the string where it is, so shared_ stays valid.
  sharedOwner_ = std::move(bytes);
}

void ResponseWriter::WriteFile(int fd, std::uint64_t offset, std::uint64_t length) {
  if (!begun_) WriteHeader(200);
  auto part = std::make_shared<FilePart>();
  part->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  part->offset = offset;
  // Without a descriptor the part counts as empty, which keeps BytesWritten in step with it.
  part->length = part->fd < 0 ? 0 : length;
  file_ = std::move(part);
}

ResponseWriter::FilePart::~FilePart() {
  if (fd >= 0) ::close(fd);
}

}  // namespace zeltra::http
