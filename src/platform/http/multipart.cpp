/*
 * Splits a form body into plain values and files. The boundary comes from the request's
 * Content-Type; ParseMultipart then walks the body once with a single offset, taking each part's
 * headers and content in turn, and sorts the part by its Content-Disposition. File contents remain
 * views into the body, so the request must outlive the form and any FilePart taken from it. A
 * malformed delimiter or header fails the whole form, while a part that is not a named form field
 * is skipped.
 */
#include "platform/http/multipart.hpp"

#include "detail/media_type.hpp"
#include "detail/token.hpp"

namespace zeltra::http {
namespace {

// "a/b.txt" gives "b.txt" and "a/b/" gives "b". For "/", "." and ".." the result is empty, which
// ParseMultipart takes as no file name.
std::string baseName(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

Result<void> parseHeaders(std::string_view block, Headers& header) {
  while (!block.empty()) {
    auto end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    // The last line has no "\r\n" of its own, as the caller cuts the block before the blank line.
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return Error{ErrorCode::kInvalid, "multipart: malformed part header"};
    std::string_view name = line.substr(0, colon);
    // Also refuses a folded continuation line, whose text begins with white space.
    if (name.find_first_of(" \t") != std::string_view::npos)
      return Error{ErrorCode::kInvalid, "multipart: malformed part header"};
    header.Add(name, TrimOWS(line.substr(colon + 1)));
  }
  return {};
}

// The next "\r\n--boundary" that is a delimiter line: followed by "--", white
// space or a line end. A bare match inside the content is content.
std::size_t findSeparator(std::string_view body, std::string_view separator, std::size_t from) {
  for (;;) {
    auto at = body.find(separator, from);
    if (at == std::string_view::npos) return at;
    std::size_t after = at + separator.size();
    // Nothing follows the match, so it is returned as a separator; the caller's next pass then
    // reports a malformed boundary line.
    if (after >= body.size()) return at;
    char next = body[after];
    if (next == '-' || next == '\r' || next == ' ' || next == '\t') return at;
    // With boundary "b", "\r\n--bc" is content, and the search resumes one byte further on.
    from = at + 1;
  }
}

}  // namespace

// Looks up by view without building a string. The pointer is into the form and lasts only as long
// as that field's list is unchanged.
const FilePart* MultipartForm::File(std::string_view name) const {
  auto found = file.find(name);
  if (found == file.end() || found->second.empty()) return nullptr;
  return &found->second.front();
}

Result<std::string> MultipartBoundary(std::string_view contentType) {
  auto media = ParseMediaType(contentType);
  if (!media || media->type != "multipart/form-data") {
    return Error{ErrorCode::kInvalid, "request Content-Type isn't multipart/form-data"};
  }
  // Parameter names arrive lower-cased, so "Boundary=" is found too; the value keeps its case.
  auto boundary = media->params.find("boundary");
  if (boundary == media->params.end() || boundary->second.empty() || boundary->second.size() > 70) {
    return Error{ErrorCode::kInvalid, "no multipart boundary param in Content-Type"};
  }
  return boundary->second;
}

Result<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary,
                                     const MultipartLimits& limits) {
  if (boundary.empty()) return Error{ErrorCode::kInvalid, "multipart: empty boundary"};
  const std::string delimiter = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter, so a part's content does not end
  // with it.
  const std::string separator = "\r\n" + delimiter;

  // Text before the first delimiter line is a preamble, ignored.
  std::size_t at = 0;
  if (body.substr(0, delimiter.size()) != delimiter) {
    at = body.find(separator);
    if (at == std::string_view::npos)
      return Error{ErrorCode::kInvalid, "multipart: no boundary found"};
    // Skips the "\r\n" of the separator, leaving the offset on the "--".
    at += 2;
  }

  MultipartForm form;
  std::size_t parts = 0;
  // At the top of each pass the offset stands on the "--" of a delimiter. The only good way out is
  // the close delimiter; a body that ends without one is an error.
  for (;;) {
    at += delimiter.size();
    if (body.substr(at, 2) == "--") return form;  // the close delimiter; an epilogue may follow
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    if (body.substr(at, 2) != "\r\n")
      return Error{ErrorCode::kInvalid, "multipart: malformed boundary line"};
    at += 2;

    // Counted before the part is sorted, so skipped parts use up the limit as well: with 1000
    // allowed, the 1001st fails.
    if (++parts > limits.maxParts) return Error{ErrorCode::kTooLarge, "multipart: too many parts"};
    std::string_view headerBlock;
    // A blank line right after the delimiter means the part has no headers, and headerBlock stays
    // empty.
    if (body.substr(at, 2) == "\r\n") {
      at += 2;
    } else {
      auto end = body.find("\r\n\r\n", at);
      if (end == std::string_view::npos)
        return Error{ErrorCode::kInvalid, "multipart: unexpected end of part headers"};
      headerBlock = body.substr(at, end - at);
      at = end + 4;
    }
    if (headerBlock.size() > limits.maxHeaderBytes)
      return Error{ErrorCode::kTooLarge, "multipart: part headers too large"};

    auto end = findSeparator(body, separator, at);
    if (end == std::string_view::npos)
      return Error{ErrorCode::kInvalid, "multipart: unexpected end of body"};
    std::string_view content = body.substr(at, end - at);
    // Again passes over the "\r\n", restoring what the top of the loop expects.
    at = end + 2;

    Headers header;
    if (auto parsed = parseHeaders(headerBlock, header); !parsed) return parsed.error();
    auto disposition = ParseMediaType(header.Get("Content-Disposition"));
    // A missing Content-Disposition reads as the empty text, which fails to parse, so such a part
    // is skipped rather than refused.
    if (!disposition || disposition->type != "form-data") continue;
    auto name = disposition->params.find("name");
    if (name == disposition->params.end() || name->second.empty()) continue;
    auto fileName = disposition->params.find("filename");
    // A file input left empty sends filename="": that is no file.
    if (fileName == disposition->params.end() || baseName(fileName->second).empty()) {
      // A repeated field name adds another value and keeps the earlier ones.
      form.value[name->second].emplace_back(content);
      continue;
    }
    FilePart part;
    part.fieldName = name->second;
    part.fileName = baseName(fileName->second);
    // Must be read before the next line moves the header fields away.
    part.contentType = header.Get("Content-Type");
    part.header = std::move(header);
    part.content = content;
    // The map takes its own key from fieldName before push_back moves the part.
    form.file[part.fieldName].push_back(std::move(part));
  }
}

Result<MultipartForm> ParseMultipartForm(const Request& r, const MultipartLimits& limits) {
  auto boundary = MultipartBoundary(r.header.Get("Content-Type"));
  if (!boundary) return boundary.error();
  return ParseMultipart(r.body, *boundary, limits);
}

// Parses the whole form on each call, with the default limits. The returned copy outlives the
// form, but its content still views the request's body.
Result<FilePart> FormFile(const Request& r, std::string_view name) {
  auto form = ParseMultipartForm(r);
  if (!form) return form.error();
  const FilePart* file = form->File(name);
  if (file == nullptr) return Error{ErrorCode::kNotFound, "http: no such file"};
  return *file;
}

}  // namespace zeltra::http
