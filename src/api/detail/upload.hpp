// The uploaded file of an import form.
#pragma once

#include <fmt/format.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "config/settings.hpp"
#include "datasource/edt/edt.hpp"
#include "platform/http/guard.hpp"
#include "platform/http/multipart.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/session/base64.hpp"

namespace zeltra::api {

// The file posted under `field`, kept in `form` as a view into the request's body;
// without one the request fails. The server's cap on the body size bounds what the
// upload costs.
inline const http::FilePart& uploadedFile(const http::Request& r, const std::string& field,
                                          http::MultipartForm& form) {
  // A body that is not a multipart form has no file, which is the failure.
  if (auto parsed = http::ParseMultipartForm(r)) form = std::move(parsed).value();
  const http::FilePart* file = form.File(field);
  if (file == nullptr) http::Panic(fmt::format("no file uploaded in the field {}", field));
  return *file;
}

// The file as a preview page carries it for its import button: URL-safe Base64 with
// padding.
inline std::string carriedFile(std::string_view content) {
  return session::Base64URLEncode(content, session::Padding::kWith);
}

// Lets the upload go once a preview has taken what it needs of it, the page's own
// copy included, so that the page is not made beside it.
inline void releaseUpload(http::Request& r, http::MultipartForm& form) {
  form = {};
  std::string().swap(r.body);
}

// Makes room for a preview page that carries `carried` and lists `rows` rows, so that
// its body is made in one piece rather than copied as it grows.
inline void reservePreviewPage(http::ResponseWriter& w, std::string_view carried,
                               std::size_t rows) {
  constexpr std::size_t kPageBytes = 64 << 10, kRowBytes = 512;
  w.Reserve(carried.size() + kPageBytes + kRowBytes * rows);
}

// Gives the memory an import took back to the system once its handler is done,
// however it ends: the upload first, which the request would hold until the answer
// is sent, then what the allocator keeps of it. Imports are rare and their files
// large, and the allocator would otherwise keep what they freed in the arena of the
// thread that ran them. Declared before the handler's form, it outlives the form's
// views into the upload.
class ReleaseMemoryAfterwards {
 public:
  explicit ReleaseMemoryAfterwards(http::Request& r) : r_(r) {}
  ReleaseMemoryAfterwards(const ReleaseMemoryAfterwards&) = delete;
  ReleaseMemoryAfterwards& operator=(const ReleaseMemoryAfterwards&) = delete;
  ~ReleaseMemoryAfterwards() {
    std::string().swap(r_.body);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }

 private:
  http::Request& r_;
};

// What an import reads at most: files up to the setting's size, of a million cells
// (a school of 2,000 teachers has some thousands), and for the activity import
// `maxRows` rows. Beyond them the file is refused before or while it is read, so that
// no upload costs much more memory than the largest list.
inline datasource::edt::Limits importLimits(
    std::size_t maxRows = datasource::edt::Limits{}.maxRows) {
  constexpr std::size_t kMaxCells = 1'000'000;
  return {config::kMaxImportBytes, maxRows, kMaxCells};
}

}  // namespace zeltra::api
