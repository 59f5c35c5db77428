// The uploaded file of an import form.
#pragma once

#include <fmt/format.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <string>
#include <utility>

#include "config/settings.hpp"
#include "datasource/edt/edt.hpp"
#include "platform/http/guard.hpp"
#include "platform/http/multipart.hpp"
#include "platform/http/request.hpp"

namespace zeltra::api {

// The file posted under `field`, kept in `form`; without one the request fails. The
// multipart parser keeps every part in memory; the server's cap on the body size
// bounds what that costs.
inline const http::FilePart& uploadedFile(const http::Request& r, const std::string& field,
                                          http::MultipartForm& form) {
  // A body that is not a multipart form has no file, which is the failure.
  if (auto parsed = http::ParseMultipartForm(r)) form = std::move(parsed).value();
  const http::FilePart* file = form.File(field);
  if (file == nullptr) http::Panic(fmt::format("no file uploaded in the field {}", field));
  return *file;
}

// Gives the memory an import took back to the system once its handler is done,
// however it ends. Imports are rare and their files large, and the allocator would
// otherwise keep what they freed in the arena of the thread that ran them.
struct ReleaseMemoryAfterwards {
  ReleaseMemoryAfterwards() = default;
  ReleaseMemoryAfterwards(const ReleaseMemoryAfterwards&) = delete;
  ReleaseMemoryAfterwards& operator=(const ReleaseMemoryAfterwards&) = delete;
  ~ReleaseMemoryAfterwards() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }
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
