/*
 * Brings a URL path into canonical form: a scan returns an already clean path as a plain copy, and
 * otherwise the path is split at its slashes, the surviving segments are kept as views into it and
 * joined again.
 */
#include "platform/http/clean_path.hpp"

#include <vector>

namespace zeltra::http {
namespace {

// Whether `path` is in its canonical form already, as nearly every request's is.
bool isClean(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t start = 1;
  // A trailing slash leaves start at path.size(), so "/a/" ends the loop and counts as clean.
  while (start < path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (isClean(path)) return std::string(path);
  if (path.empty()) return "/";
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(start, slash - start);
    if (segment == "..") {
      // At the root there is nothing to drop: "/../a" gives "/a".
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = slash + 1;
  }
  std::string cleaned;
  cleaned.reserve(path.size() + 1);
  for (auto segment : kept) {
    cleaned += '/';
    cleaned += segment;
  }
  if (cleaned.empty()) return "/";
  // "/a/b/../" gives "/a/", but "/a/b/.." gives "/a".
  if (path.back() == '/') cleaned += '/';
  return cleaned;
}

}  // namespace zeltra::http
