/*
 * Feeds hand-built multipart bodies to the parser and checks the fields and files it returns, or
 * that it refuses. A small helper writes single parts, and each test joins them and adds the
 * closing delimiter itself, so that it can also leave it out. Further tests cover reading the
 * boundary from a Content-Type header and fetching one file from a request, which combines both
 * steps.
 */
#include "platform/http/multipart.hpp"

#include <gtest/gtest.h>

namespace zeltra::http {
namespace {

// The helper below spells this boundary out in its text, so the two have to change together.
constexpr std::string_view kBoundary = "XyZ";

// Builds one part: delimiter, headers, a blank line, content. Lines in extra must end in "\r\n".
// The final "\r\n" belongs to the delimiter that follows and not to the content, so "x" is parsed
// back as "x". No closing "--XyZ--" is added.
std::string part(std::string_view disposition, std::string_view content,
                 std::string_view extra = {}) {
  std::string text = "--XyZ\r\nContent-Disposition: " + std::string(disposition) + "\r\n";
  text += extra;
  text += "\r\n";
  text += content;
  text += "\r\n";
  return text;
}

TEST(Multipart, FieldsAndFiles) {
  // Covers text around the parts, which is skipped, a repeated name, which keeps its values in
  // order, and a part without a name, which is dropped. A path in a file name is cut to its last
  // element, C:/tmp/list.csv giving list.csv, and filename* wins over filename.
  std::string body =
      "preamble to ignore\r\n" + part("form-data; name=\"title\"", "Hello") +
      part("form-data; name=\"title\"", "Again") +
      part("form-data; name=\"list_import\"; filename=\"C:/tmp/list.csv\"",
           "NOME\r\nA\r\n--XyZnot\r\n", "Content-Type: text/csv\r\n") +
      part("form-data; name=\"empty\"; filename=\"\"", "") +
      part("form-data; name=\"semi\"; filename=\"a;b \\\"q\\\".txt\"", "x") +
      part("form-data; name=\"euro\"; filename=\"x.txt\"; filename*=UTF-8''%E2%82%AC.txt", "e") +
      part("form-data", "nameless") + "--XyZ--\r\nepilogue";
  auto form = ParseMultipart(body, kBoundary);
  ASSERT_TRUE(form) << form.error().message;
  EXPECT_EQ(form->value["title"], (std::vector<std::string>{"Hello", "Again"}));
  EXPECT_EQ(form->value["empty"], std::vector<std::string>{""}) << "an empty file input is no file";
  EXPECT_EQ(form->value.count(""), 0u);

  const FilePart* file = form->File("list_import");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->fieldName, "list_import");
  EXPECT_EQ(file->fileName, "list.csv");
  EXPECT_EQ(file->contentType, "text/csv");
  EXPECT_EQ(file->content, "NOME\r\nA\r\n--XyZnot\r\n")
      << "a boundary prefix inside content is content";
  ASSERT_NE(form->File("semi"), nullptr);
  EXPECT_EQ(form->File("semi")->fileName, "a;b \"q\".txt");
  ASSERT_NE(form->File("euro"), nullptr);
  EXPECT_EQ(form->File("euro")->fileName, "\xe2\x82\xac.txt");
  EXPECT_EQ(form->File("missing"), nullptr);
}

TEST(Multipart, EmptyFormAndBinaryContent) {
  auto empty = ParseMultipart("--XyZ--\r\n", kBoundary);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->value.empty() && empty->file.empty());

  // Nine bytes, counted explicitly because of the leading NUL. They hold the beginning of a
  // delimiter, "--X", and end in a line break of their own; the parser must keep both and strip
  // just the break that part() adds.
  std::string bytes("\x00\r\n\xff--X\r\n", 9);
  // A file's content views the body, which outlives it here.
  const std::string body = part("form-data; name=\"f\"; filename=\"b.bin\"", bytes) + "--XyZ--";
  auto binary = ParseMultipart(body, kBoundary);
  ASSERT_TRUE(binary) << binary.error().message;
  EXPECT_EQ(binary->File("f")->content, bytes);
}

TEST(Multipart, MalformedBodiesAreErrors) {
  struct Case {
    const char* name;
    std::string body;
  };
  // A body cut short is refused as a whole and no partial form is returned. The fourth row has a
  // complete part and fails merely because "--XyZ--" never comes.
  const Case cases[] = {
      {"empty body", ""},
      {"no boundary at all", "just text"},
      {"other boundary", "--Other\r\n\r\nx\r\n--Other--"},
      {"no close delimiter", part("form-data; name=\"a\"", "x")},
      {"cut inside content", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nxyz"},
      {"cut inside headers", "--XyZ\r\nContent-Disposition: form-da"},
      {"garbage after boundary", "--XyZjunk\r\n\r\nx\r\n--XyZ--"},
      {"header line without colon", "--XyZ\r\nNo colon here\r\n\r\nx\r\n--XyZ--"},
      {"only the delimiter", "--XyZ"},
  };
  for (const auto& c : cases) {
    auto form = ParseMultipart(c.body, kBoundary);
    EXPECT_FALSE(form) << c.name;
  }
}

TEST(Multipart, LimitsAreErrors) {
  // All five parts have the same name, so the limit must count parts and not distinct fields. It
  // is inclusive: 4 refuses the body and 5 accepts it.
  std::string many;
  for (int i = 0; i < 5; ++i) many += part("form-data; name=\"f\"", "v");
  many += "--XyZ--";
  MultipartLimits limits;
  limits.maxParts = 4;
  EXPECT_FALSE(ParseMultipart(many, kBoundary, limits));
  limits.maxParts = 5;
  EXPECT_TRUE(ParseMultipart(many, kBoundary, limits));

  limits.maxHeaderBytes = 64;
  // One part stays well within maxParts, so the header limit is what refuses it: the padding line
  // alone is 7 + 100 + 2 = 109 bytes against 64.
  auto big =
      part("form-data; name=\"f\"", "v", "X-Pad: " + std::string(100, 'p') + "\r\n") + "--XyZ--";
  EXPECT_FALSE(ParseMultipart(big, kBoundary, limits));
}

TEST(Multipart, BoundaryFromContentType) {
  struct Case {
    std::string contentType;
    std::string boundary;  // empty: an error
  };
  // The media type and the parameter name match in any case, and quotes allow spaces and colons.
  // The row with 71 characters is one over the 70 that MIME permits. Other media types are refused
  // even when they carry a boundary.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; Boundary=\"a b:c\"", "a b:c"},
      {"multipart/form-data;boundary=----WebKitFormBoundary7MA4YWxk",
       "----WebKitFormBoundary7MA4YWxk"},
      {"multipart/form-data", ""},
      {"multipart/form-data; boundary=", ""},
      {"multipart/form-data; boundary=\"" + std::string(71, 'b') + "\"", ""},
      {"application/x-www-form-urlencoded", ""},
      {"multipart/mixed; boundary=abc", ""},
      {"", ""},
      {"multipart/form-data; boundary=\"open", ""},
  };
  for (const auto& c : cases) {
    auto boundary = MultipartBoundary(c.contentType);
    if (c.boundary.empty()) {
      EXPECT_FALSE(boundary) << c.contentType;
    } else {
      ASSERT_TRUE(boundary) << c.contentType << ": " << boundary.error().message;
      EXPECT_EQ(*boundary, c.boundary);
    }
  }
}

TEST(Multipart, FormFileFromRequest) {
  Request r;
  r.method = "POST";
  r.header.Set("Content-Type", "multipart/form-data; boundary=XyZ");
  r.body = part("form-data; name=\"up\"; filename=\"a.csv\"", "NOME\r\nX") + "--XyZ--\r\n";
  // The file's content is a view into r.body, so the request has to stay alive and its body
  // unchanged while file is used.
  auto file = FormFile(r, "up");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->content, "NOME\r\nX");
  auto missing = FormFile(r, "other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "http: no such file");

  // The body is still a valid form; the changed type alone must make the call fail.
  r.header.Set("Content-Type", "text/plain");
  EXPECT_FALSE(FormFile(r, "up"));
}

}  // namespace
}  // namespace zeltra::http
