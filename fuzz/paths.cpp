// Request targets, path cleaning, the router, the file server and redirects. The
// input's lines are: method, target, If-Modified-Since, Range, a redirect URL.
// A cleaned path is absolute, has no empty or dot segments and cleaning it again
// changes nothing; no answer leaves the site or shows a file outside the served
// folder; a redirect's target needs no second redirect; a date read from a header
// writes and reads back the same.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "check.hpp"
#include "platform/http/clean_path.hpp"
#include "platform/http/detail/target.hpp"
#include "platform/http/file_server.hpp"
#include "platform/http/http_date.hpp"
#include "platform/http/redirect.hpp"
#include "platform/http/router.hpp"

namespace {

using namespace zeltra;
using fuzz::Check;
namespace fs = std::filesystem;

constexpr std::string_view kSecret = "the file beside the served folder";

// A served folder, with a file beside it that no request may reach.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("zeltra-fuzz-paths-" + std::to_string(getpid()));
  http::Router router;

  Fixture() {
    removeStale();
    fs::create_directories(dir / "public/sub");
    auto put = [&](const fs::path& path, std::string_view text) {
      std::ofstream(dir / path, std::ios::binary) << text;
    };
    put("secret.txt", kSecret);
    put("public/index.html", "<p>index</p>");
    put("public/a.txt", "plain text, served");
    put("public/sub/b.css", "p { color: red }");
    fs::create_directory_symlink("sub", dir / "public/link");
    router.Handle("/teachers/{id}",
                  [](http::ResponseWriter& w, http::Request& r) { w.Write(r.PathValue("id")); });
    router.HandlePrefix("/", http::FileServer((dir / "public").string()), {"GET", "HEAD"});
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static Fixture& fixture();

  // libFuzzer may end a run without destroying statics, so the folders of runs
  // gone by are removed here.
  static void removeStale() {
    constexpr std::string_view kPrefix = "zeltra-fuzz-paths-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
      std::string name = entry.path().filename().string();
      if (!name.starts_with(kPrefix)) continue;
      if (!fs::exists("/proc/" + name.substr(kPrefix.size()))) fs::remove_all(entry.path(), ec);
    }
  }
};

Fixture& Fixture::fixture() {
  static Fixture instance;
  return instance;
}

bool isClean(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::string_view rest = path.substr(1);
  while (!rest.empty()) {
    std::string_view segment = fuzz::Take(rest, '/');
    if (segment == "." || segment == "..") return false;
    if (segment.empty() && !rest.empty()) return false;  // "//" inside
  }
  return path.find("//") == std::string_view::npos;
}

// A Location that a browser resolves on this site: a path, never "//host" or
// "/\host" (browsers read a backslash as a slash), nor a scheme.
bool staysOnSite(std::string_view location) {
  if (location.empty() || location.front() != '/') return false;
  return location.size() < 2 || (location[1] != '/' && location[1] != '\\');
}

void checkCleanPath(std::string_view path) {
  std::string cleaned = http::CleanPath(path);
  Check(isClean(cleaned), "a cleaned path is absolute, without empty or dot segments", cleaned);
  Check(http::CleanPath(cleaned) == cleaned, "cleaning a clean path changes nothing", cleaned);
  if (path.size() > 1 && path.back() == '/' && cleaned != "/")
    Check(cleaned.back() == '/', "cleaning keeps a trailing slash", cleaned);
}

void checkDate(std::string_view text) {
  auto date = http::ParseHTTPDate(text);
  if (!date) return;
  std::string written = http::FormatHTTPDate(*date);
  Check(http::ParseHTTPDate(written) == date, "an HTTP date writes and reads back", written);
}

void checkAnswer(const http::ResponseWriter& w, const http::Request& r, std::string_view input) {
  // Only a page that echoes the request could show the text without reading the file.
  if (input.find(kSecret) == std::string_view::npos) {
    Check(w.Body().find(kSecret) == std::string::npos, "no file outside the served folder is shown",
          r.target);
  }
  unsigned status = w.Status();
  if (status < 300 || status >= 400 || status == 304) return;
  std::string location = w.SentHeader().Get("Location");
  Check(staysOnSite(location), "a redirect never leaves the site", location);
  if (status != 301) return;
  // Following the redirect lands on a clean path, not on another redirect.
  http::Request next;
  next.method = "GET";
  next.target = location;
  Check(bool(http::ParseTarget(next)), "a redirect's Location is a target", location);
  Check(http::CleanPath(next.path) == next.path, "a redirect leads to a clean path", location);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& fixture = Fixture::fixture();
  std::string_view rest = fuzz::Text(data, size);
  std::string_view method = fuzz::Take(rest);
  std::string_view target = fuzz::Take(rest);
  std::string_view since = fuzz::Take(rest);
  std::string_view range = fuzz::Take(rest);
  std::string_view url = rest;

  checkCleanPath(target);
  checkCleanPath(url);
  checkDate(since);

  http::Request r;
  r.method = method;
  r.target = target;
  r.proto = "HTTP/1.1";
  if (!since.empty()) r.header.Set("If-Modified-Since", since);
  if (!range.empty()) r.header.Set("Range", range);
  if (!http::ParseTarget(r)) return 0;
  http::ResponseWriter w;
  fixture.router(w, r);
  checkAnswer(w, r, fuzz::Text(data, size));

  // A redirect to a path (no scheme, no host) stays a path on this site.
  bool pathOnly = url.find(':') == std::string_view::npos && !url.starts_with("//") &&
                  !url.starts_with("\\") && !url.starts_with("/\\");
  if (pathOnly && r.method != "CONNECT") {
    http::ResponseWriter redirected;
    http::Redirect(redirected, r, url, 302);
    checkAnswer(redirected, r, fuzz::Text(data, size));
  }
  return 0;
}
