// What the import tests share: a browser's multipart upload, the example files the
// lists offer, and page text as the templates escape it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "http/app/server_process.hpp"

namespace zeltra::testing {

inline const std::string kUploadBoundary = "----zeltraImportBoundary";
inline const std::string kUploadType = "multipart/form-data; boundary=" + kUploadBoundary;

// A browser's multipart body with one file under `field`.
inline std::string multipart(const std::string& field, const std::string& content,
                             const std::string& fileName = "list.csv") {
  return "--" + kUploadBoundary + "\r\nContent-Disposition: form-data; name=\"" + field +
         "\"; filename=\"" + fileName + "\"\r\nContent-Type: text/csv\r\n\r\n" + content +
         "\r\n--" + kUploadBoundary + "--\r\n";
}

// The example file `name` that the list pages link to.
inline std::string example(const std::string& name) {
  std::ifstream in(ServerProcess::SourceDir() / "dist" / "examples" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of the page as the template escapes it.
inline std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\'')
      out += "&#39;";
    else if (c == '"')
      out += "&#34;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace zeltra::testing
