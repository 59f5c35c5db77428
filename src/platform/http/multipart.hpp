// multipart/form-data bodies, as a browser posts a form with file inputs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/request.hpp"

namespace zeltra::http {

// One uploaded file. Its content is a view into the request's body, which holds the
// file's bytes already: a big upload is not copied.
struct FilePart {
  std::string fieldName;
  std::string fileName;     // without any directory part
  std::string contentType;  // as the client sent it, possibly empty
  Headers header;           // all the part's header fields
  std::string_view content;
};

struct MultipartForm {
  Values value;  // parts without a file name, by field name
  std::map<std::string, std::vector<FilePart>, std::less<>> file;

  // The first file of field `name`, or nullptr.
  const FilePart* File(std::string_view name) const;
};

// Caps that keep a hostile body from costing much more than its size.
struct MultipartLimits {
  std::size_t maxParts = 1000;
  std::size_t maxHeaderBytes = 16 << 10;  // per part
};

// The boundary of a "multipart/form-data; boundary=..." Content-Type.
Result<std::string> MultipartBoundary(std::string_view contentType);

// Parses `body` split by `boundary`; the parts' contents view `body`. Parts without a
// field name are skipped.
Result<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary,
                                     const MultipartLimits& limits = {});

// Parses the request's body after its Content-Type.
Result<MultipartForm> ParseMultipartForm(const Request& r, const MultipartLimits& limits = {});

// The first file uploaded under field `name`, viewing the request's body.
Result<FilePart> FormFile(const Request& r, std::string_view name);

}  // namespace zeltra::http
