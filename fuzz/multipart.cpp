// multipart/form-data: the first line of the input is a Content-Type, the rest a
// body. A parsed form stays within the limits, its file names carry no directory,
// and written out again under a fresh boundary it parses back the same.
#include "platform/http/multipart.hpp"

#include <string>
#include <string_view>

#include "check.hpp"

namespace {

using namespace zeltra;
using fuzz::Check;

// Fifty parts and 1024 header bytes. The second parse keeps the part limit and takes 4 * 1024 =
// 4096 header bytes, so a change here reaches both parses.
constexpr http::MultipartLimits kLimits{50, 1024};

// Every byte percent-encoded, in the extended parameter form, which holds any byte.
std::string extended(std::string_view name, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "; " + std::string(name) + "*=UTF-8''";
  // The byte has to be unsigned: 0xC3 gives 12 and 3, hence "%C3", while a negative char would
  // index before the table.
  for (unsigned char c : value) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Searches field values and file contents, which are written as they are. Names and file names
// need no search, as they go out as percent signs and hex digits.
bool inAny(const http::MultipartForm& form, std::string_view text) {
  for (const auto& [name, values] : form.value) {
    for (const std::string& v : values)
      if (v.find(text) != std::string::npos) return true;
  }
  for (const auto& [name, files] : form.file) {
    for (const http::FilePart& f : files) {
      if (f.content.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

std::string write(const http::MultipartForm& form, std::string_view boundary) {
  std::string body;
  // A null file marks a plain field, which gets neither a file name nor a content type.
  auto part = [&](std::string_view name, const http::FilePart* file, std::string_view content) {
    body += "--" + std::string(boundary) + "\r\nContent-Disposition: form-data" +
            extended("name", name);
    if (file) {
      body += extended("filename", file->fileName);
      // An empty content type writes no header at all, so that no empty one has to be read back.
      if (!file->contentType.empty()) body += "\r\nContent-Type: " + file->contentType;
    }
    body += "\r\n\r\n";
    body += content;
    // This line break belongs to the delimiter that follows, not to the content; without it the
    // next boundary would not start a line.
    body += "\r\n";
  };
  for (const auto& [name, values] : form.value) {
    for (const std::string& v : values) part(name, nullptr, v);
  }
  for (const auto& [name, files] : form.file) {
    for (const http::FilePart& f : files) part(name, &f, f.content);
  }
  // The two hyphens after the boundary close the body. A form without parts is written as this
  // line alone.
  return body + "--" + std::string(boundary) + "--\r\n";
}

void checkForm(const http::MultipartForm& form) {
  std::size_t parts = 0;
  for (const auto& [name, values] : form.value) {
    Check(!name.empty(), "a field has a name");
    // Each value is a part of its own: a name with three values and another with two files make 5
    // parts.
    parts += values.size();
  }
  for (const auto& [name, files] : form.file) {
    for (const http::FilePart& f : files) {
      Check(f.fieldName == name, "a file is filed under its field's name");
      Check(!f.fileName.empty() && f.fileName != "." && f.fileName != "..",
            "a file name names a file", f.fileName);
      Check(f.fileName.find('/') == std::string::npos, "a file name has no directory part",
            f.fileName);
    }
    parts += files.size();
  }
  Check(parts <= kLimits.maxParts, "a form has no more parts than the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::Text(data, size);
  std::string_view contentType = fuzz::Take(body);
  auto boundary = http::MultipartBoundary(contentType);
  if (!boundary) return 0;
  Check(!boundary->empty() && boundary->size() <= 70, "a boundary is 1 to 70 bytes", *boundary);

  auto form = http::ParseMultipart(body, *boundary, kLimits);
  if (!form) {
    Check(!form.error().message.empty(), "a multipart error says what failed");
    return 0;
  }
  checkForm(*form);

  // The boundary must not occur in any content, or a part would be cut short there. With the
  // content "xfuzzy" the first try is found and "fuzzz" is taken. The loop ends at the latest when
  // the boundary is longer than every content.
  std::string fresh = "fuzz";
  while (inAny(*form, fresh)) fresh += "z";
  std::string written = write(*form, fresh);
  // Percent-encoding makes the written headers up to three times as long.
  auto again = http::ParseMultipart(written, fresh, {kLimits.maxParts, 4 * kLimits.maxHeaderBytes});
  // Has to come before the result is dereferenced, which needs a parsed form.
  Check(bool(again), "a written form parses", again ? "" : again.error().message);
  Check(again->value == form->value, "a written form's fields read back the same", written);
  Check(again->file.size() == form->file.size(), "a written form's files read back", written);
  for (const auto& [name, files] : form->file) {
    const auto& back = again->file[name];
    // Equal lengths are settled first, since the loop uses one index for both lists. Files under
    // one name must also come back in the same order.
    Check(back.size() == files.size(), "a written form's files read back", written);
    for (std::size_t i = 0; i < files.size(); ++i) {
      Check(back[i].fileName == files[i].fileName && back[i].contentType == files[i].contentType &&
                back[i].content == files[i].content,
            "a written file reads back the same", written);
    }
  }
  return 0;
}
