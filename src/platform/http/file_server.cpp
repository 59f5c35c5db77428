/*
 * Turns a request path into a file, a directory listing, a redirect or an error. The handler first
 * settles redirects and the cleaned name, then asks the memory cache, and only opens the path when
 * the cache has nothing to give. Both routes end in serveContent, which checks the preconditions,
 * then sets the headers, then picks the byte range, and sends the body last because the status
 * line must precede it. A directory without a usable index page falls through to the listing.
 * Copies of one handler share a single cache.
 */
#include "platform/http/file_server.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "detail/content_type.hpp"
#include "detail/escape.hpp"
#include "detail/file_cache.hpp"
#include "platform/http/clean_path.hpp"
#include "platform/http/http_date.hpp"
#include "platform/http/router.hpp"

namespace zeltra::http {
namespace {

using TimePoint = Seconds;

constexpr std::string_view kIndexPage = "/index.html";

// Sole owner of a descriptor, with -1 for none; moving leaves -1 behind, so a descriptor is closed
// once.
class File {
 public:
  explicit File(int fd = -1) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept {
    // The old descriptor passes to `other` and is closed when that object dies, which also makes
    // self-assignment harmless.
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// `error` is 0 or an errno value, and `info` may be relied on only when it is 0.
struct Opened {
  File file;
  struct stat info {};
  int error = 0;
};

// Opens without blocking on special files; only directories and regular files are
// ever served.
Opened openPath(const std::string& path) {
  Opened opened;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    opened.error = errno;
    return opened;
  }
  // Owned from here on, so the descriptor is closed with `opened` even when fstat fails or the
  // file is of a kind not served.
  opened.file = File(fd);
  if (::fstat(fd, &opened.info) != 0) {
    opened.error = errno;
  } else if (!S_ISREG(opened.info.st_mode) && !S_ISDIR(opened.info.st_mode)) {
    // Sockets, devices and pipes are reported as missing, and answerOpenError turns that into a
    // 404.
    opened.error = ENOENT;
  }
  return opened;
}

void answerOpenError(ResponseWriter& w, Request& r, int error) {
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP)
    return NotFound(w, r);
  if (error == EACCES || error == EPERM) return WriteError(w, "403 Forbidden", 403);
  WriteError(w, "500 Internal Server Error", 500);
}

// Whole seconds, because HTTP dates have no fraction: a file changed at 10.7 s must compare equal
// to the date for second 10 that the client sends back.
TimePoint modTime(const struct stat& info) {
  return Seconds(std::chrono::seconds(info.st_mtim.tv_sec));
}

// A time at or before the epoch counts as unknown: no Last-Modified is sent for it and the date
// conditions are passed over.
bool isZeroTime(TimePoint time) {
  return time <= Seconds{};
}

// The path is cleaned whatever the method, so that a target such as "//host/x" (which
// CONNECT passes uncleaned) cannot become a redirect to another site.
void localRedirect(ResponseWriter& w, Request& r, std::string path) {
  // Escaping turns a '?' in the file name into "%3F", so the first bare '?' in the location is the
  // one that begins the query. The raw query is appended as it came, since it is still encoded.
  std::string location = PathEscape(CleanPath(path));
  if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
  w.Header().Set("Location", location);
  w.WriteHeader(301);
}

// A 304 has no body, so headers describing one are taken out before the status is written.
void notModified(ResponseWriter& w) {
  w.Header().Del("Content-Type");
  w.Header().Del("Content-Length");
  w.Header().Del("Content-Encoding");
  w.WriteHeader(304);
}

// None means the header is absent or does not apply, which lets the caller go on to the next,
// weaker condition; False means it was tested and failed.
enum class Cond { None, True, False };

bool etagListHasStar(std::string_view list) {
  std::size_t start = 0;
  // The last item sets `comma` to the list's size, so `start` becomes size + 1 and ends the loop;
  // a start equal to the size is still one more, empty item.
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == "*") return true;
    start = comma + 1;
  }
  return false;
}

// No entity tag is sent, so only "*" can match one.
Cond checkIfMatch(const Request& r) {
  std::string value = r.header.Get("If-Match");
  if (value.empty()) return Cond::None;
  return etagListHasStar(value) ? Cond::True : Cond::False;
}

Cond checkIfNoneMatch(const Request& r) {
  std::string value = r.header.Get("If-None-Match");
  if (value.empty()) return Cond::None;
  return etagListHasStar(value) ? Cond::False : Cond::True;
}

Cond checkIfUnmodifiedSince(const Request& r, TimePoint modified) {
  std::string value = r.header.Get("If-Unmodified-Since");
  // A date that is missing, unreadable or has no known file time to compare with is ignored rather
  // than failed.
  if (value.empty() || isZeroTime(modified)) return Cond::None;
  auto since = ParseHTTPDate(value);
  if (!since) return Cond::None;
  return modified <= *since ? Cond::True : Cond::False;
}

Cond checkIfModifiedSince(const Request& r, TimePoint modified) {
  // For other methods a "not modified" answer would have no meaning, so the header is ignored.
  if (r.method != "GET" && r.method != "HEAD") return Cond::None;
  std::string value = r.header.Get("If-Modified-Since");
  if (value.empty() || isZeroTime(modified)) return Cond::None;
  auto since = ParseHTTPDate(value);
  if (!since) return Cond::None;
  return modified <= *since ? Cond::False : Cond::True;
}

// A Range is honoured only if If-Range (a date here) names the current version.
Cond checkIfRange(const Request& r, TimePoint modified) {
  if (r.method != "GET" && r.method != "HEAD") return Cond::None;
  std::string value = r.header.Get("If-Range");
  if (value.empty()) return Cond::None;
  // The value is an entity tag, strong or weak, and no tag of ours can equal it, so the whole file
  // is sent.
  if (value.front() == '"' || value.substr(0, 2) == "W/") return Cond::False;
  if (isZeroTime(modified)) return Cond::False;
  auto since = ParseHTTPDate(value);
  if (!since) return Cond::False;
  // Equality, not "no later than": a part may only be joined to bytes of exactly the same version.
  return modified == *since ? Cond::True : Cond::False;
}

// With `done` set the response has already been written and the caller must stop; otherwise
// `range` is the Range header to honour, empty for the whole file.
struct Preconditions {
  bool done = false;
  std::string range;
};

Preconditions checkPreconditions(ResponseWriter& w, const Request& r, TimePoint modified) {
  Cond match = checkIfMatch(r);
  // The date is consulted only without If-Match, and If-Modified-Since below only without
  // If-None-Match, as the tag conditions take precedence over the dates.
  if (match == Cond::None) match = checkIfUnmodifiedSince(r, modified);
  if (match == Cond::False) {
    w.WriteHeader(412);
    return {true, {}};
  }
  switch (checkIfNoneMatch(r)) {
    case Cond::False:
      if (r.method == "GET" || r.method == "HEAD") {
        notModified(w);
      } else {
        w.WriteHeader(412);
      }
      return {true, {}};
    case Cond::None:
      if (checkIfModifiedSince(r, modified) == Cond::False) {
        notModified(w);
        return {true, {}};
      }
      break;
    case Cond::True:
      break;
  }
  std::string range = r.header.Get("Range");
  // Dropping the range sends the full current file, which replaces the client's outdated part.
  if (!range.empty() && checkIfRange(r, modified) == Cond::False) range.clear();
  return {false, std::move(range)};
}

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

enum class RangeOutcome { Whole, One, Unsatisfiable };

// Digits only, and all of the text: "12x", "+5" and a number too large for 64 bits give nothing.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One range is served as 206; a header that does not parse, or asks for several
// ranges, gets the whole file, which is always allowed.
RangeOutcome parseRange(std::string_view header, std::uint64_t size, ByteRange& out) {
  if (header.empty()) return RangeOutcome::Whole;
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return RangeOutcome::Whole;
  header.remove_prefix(kPrefix.size());
  std::vector<ByteRange> ranges;
  bool noOverlap = false;
  std::size_t start = 0;
  while (start <= header.size()) {
    auto comma = header.find(',', start);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view item = trimSpace(header.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    auto dash = item.find('-');
    // Malformed items return at once, even after a good or an unsatisfiable one, so one bad item
    // voids the whole header.
    if (dash == std::string_view::npos) return RangeOutcome::Whole;
    std::string_view first = trimSpace(item.substr(0, dash));
    std::string_view last = trimSpace(item.substr(dash + 1));
    ByteRange range;
    if (first.empty()) {
      auto suffix = parseNumber(last);
      if (!suffix) return RangeOutcome::Whole;
      if (*suffix == 0 || size == 0) {
        noOverlap = true;
        continue;
      }
      // A suffix counts from the end: "-200" of 1000 bytes gives start 800 and length 200, and
      // "-5000" is cut to all 1000.
      std::uint64_t n = std::min(*suffix, size);
      range = {size - n, n};
    } else {
      auto from = parseNumber(first);
      if (!from) return RangeOutcome::Whole;
      // `to` is the last byte, inclusive. The test for size 0 keeps the subtraction from wrapping
      // round; such a file is then caught by `*from >= size`.
      std::uint64_t to = size == 0 ? 0 : size - 1;
      if (!last.empty()) {
        auto end = parseNumber(last);
        if (!end || *end < *from) return RangeOutcome::Whole;
        to = std::min(*end, to);
      }
      if (*from >= size) {
        noOverlap = true;
        continue;
      }
      // Inclusive ends, hence the 1: "900-2000" of 1000 bytes has `to` cut to 999 and gives 100
      // bytes.
      range = {*from, to - *from + 1};
    }
    ranges.push_back(range);
  }
  // Unsatisfiable only if every range given missed the file; with "bytes=" or bare commas there
  // was none, and the header is ignored.
  if (ranges.empty()) return noOverlap ? RangeOutcome::Unsatisfiable : RangeOutcome::Whole;
  if (ranges.size() > 1) return RangeOutcome::Whole;
  out = ranges.front();
  return RangeOutcome::One;
}

// Loops because pread may return fewer bytes than asked. An end of file before `length` bytes is a
// failure, and a length of 0 succeeds without a read.
bool readAt(int fd, char* into, std::uint64_t length, std::uint64_t offset) {
  while (length > 0) {
    ssize_t n = ::pread(fd, into, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    length -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Where a file's bytes come from: a file kept in memory, or the open file.
struct Source {
  // When set it takes precedence over `fd`, and it keeps the contents alive even if the cache
  // drops the file during the response.
  std::shared_ptr<const detail::KeptFile> kept;
  // Borrowed: the handler's Opened owns and closes it.
  int fd = -1;
};

std::string_view extensionOf(std::string_view name) {
  auto slash = name.rfind('/');
  auto dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension, while
  // "/a/b.tar.gz" has ".gz".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot);
}

// The media type of the file `name`: from its extension, else sniffed from its first
// bytes, which `read` fetches; empty when they cannot be read.
template <typename Read>
std::string_view typeOf(std::string_view name, std::uint64_t size, Read read) {
  std::string_view type = TypeByExtension(extensionOf(name));
  if (!type.empty()) return type;
  char head[512];
  // A file shorter than the buffer is asked for its own size only, since readAt would fail on the
  // missing rest.
  std::uint64_t n = std::min<std::uint64_t>(size, sizeof head);
  if (!read(head, n)) return {};
  return DetectContentType(std::string_view(head, n));
}

void serveContent(ResponseWriter& w, Request& r, std::string_view name, const Source& source,
                  const struct stat& info) {
  TimePoint modified = modTime(info);
  auto preconditions = checkPreconditions(w, r, modified);
  if (preconditions.done) return;
  auto size = static_cast<std::uint64_t>(info.st_size);

  // A type set before this handler ran is left as it is.
  if (!w.Header().Has("Content-Type")) {
    std::string_view type = source.kept ? std::string_view(source.kept->type)
                                        : typeOf(name, size, [&](char* into, std::uint64_t n) {
                                            return readAt(source.fd, into, n, 0);
                                          });
    if (type.empty()) return WriteError(w, "500 Internal Server Error", 500);
    w.Header().Set("Content-Type", type);
  }
  if (source.kept) {
    if (!source.kept->lastModified.empty())
      w.Header().Set("Last-Modified", source.kept->lastModified);
  } else if (!isZeroTime(modified)) {
    w.Header().Set("Last-Modified", FormatHTTPDate(modified));
  }

  ByteRange range{0, size};
  unsigned status = 200;
  switch (parseRange(preconditions.range, size, range)) {
    case RangeOutcome::Whole:
      range = {0, size};
      break;
    case RangeOutcome::One:
      status = 206;
      // The end is inclusive: start 800 and length 200 of 1000 bytes read "bytes 800-999/1000".
      w.Header().Set("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                          std::to_string(range.start + range.length - 1) + "/" +
                                          std::to_string(size));
      break;
    case RangeOutcome::Unsatisfiable:
      w.Header().Set("Content-Range", "bytes */" + std::to_string(size));
      return WriteError(w, "invalid range: failed to overlap", 416);
  }
  w.Header().Set("Accept-Ranges", "bytes");
  w.Header().Set("Content-Length", std::to_string(range.length));
  w.WriteHeader(status);
  // HEAD gets the same headers as GET, Content-Length included, but no body.
  if (r.method == "HEAD") return;
  if (source.kept) {
    // The kept bytes go out as they are, not copied; the writer holds the file.
    std::shared_ptr<const std::string> contents(source.kept, &source.kept->contents);
    w.WriteShared(std::move(contents), range.start, range.length);
    return;
  }
  // Not kept in memory, so possibly large: the server sends it from the file.
  w.WriteFile(source.fd, range.start, range.length);
}

struct Entry {
  std::string name;
  bool directory = false;
};

void listDirectory(ResponseWriter& w, Request& r, File directory) {
  // The DIR takes over the descriptor and closedir closes it, so `directory` must let go; if
  // fdopendir fails, it is still ours to close.
  int fd = directory.release();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    ::close(fd);
    return WriteError(w, "Error reading directory", 500);
  }
  std::vector<Entry> entries;
  while (dirent* item = ::readdir(dir.get())) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = item->d_type == DT_DIR;
    // Some file systems give no type, and a link has to be followed to see whether it leads to a
    // directory. A dangling link fails the call and is listed as a file.
    if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
      struct stat info {};
      isDirectory =
          ::fstatat(::dirfd(dir.get()), item->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back({std::string(name), isDirectory});
  }
  // readdir returns entries in no particular order; this one is by bytes, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.Write("<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n");
  for (const auto& entry : entries) {
    std::string name = entry.name + (entry.directory ? "/" : "");
    std::string href = PathEscape(name);
    // "a:b" would read as a URL with a scheme.
    auto colon = href.find(':');
    // Without a slash find gives npos, the largest value, so the comparison also holds for "a:b",
    // which becomes "./a:b".
    if (colon != std::string::npos && colon < href.find('/')) href = "./" + href;
    w.Write("<a href=\"");
    // PathEscape leaves '&' alone, so the link still needs escaping for HTML.
    w.Write(HTMLEscape(href));
    w.Write("\">");
    w.Write(HTMLEscape(name));
    w.Write("</a>\n");
  }
  w.Write("</pre>\n");
  (void)r;
}

// Whether a file's last change is old enough for its times to tell a later change
// apart: two writes within one tick of the file system's clock, or within the
// second of a file system that keeps whole seconds, leave the same times.
bool settled(const struct stat& info, std::chrono::system_clock::time_point now) {
  // The change time counts too, as a program can set an old modification time on a file it has
  // just written.
  auto changed = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
  return std::chrono::system_clock::to_time_t(now) - changed > detail::FileCache::kSettleSeconds;
}

// The small regular file at `path`, from the cache or read afresh and kept; nothing
// when the file is not one or cannot be read, which the caller then handles as a file
// that is not cached.
std::shared_ptr<const detail::KeptFile> cachedFile(detail::FileCache& cache,
                                                   const std::string& path,
                                                   const FileServerClock& now) {
  struct stat info {};
  // One stat call is enough to find a cached file still current, so a hit opens nothing.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > detail::FileCache::kMaxFileBytes) {
    return nullptr;
  }
  if (auto kept = cache.Find(path, info)) return kept;
  Opened opened = openPath(path);
  // Tested again on the open descriptor, because the path may have come to name another file since
  // the stat above.
  if (opened.error != 0 || !S_ISREG(opened.info.st_mode) ||
      static_cast<std::uint64_t>(opened.info.st_size) > detail::FileCache::kMaxFileBytes) {
    return nullptr;
  }
  auto file = std::make_shared<detail::KeptFile>();
  file->info = opened.info;
  file->contents.resize(static_cast<std::size_t>(opened.info.st_size));
  // A file that has shrunk since fstat ends early and is not taken.
  if (!readAt(opened.file.fd(), file->contents.data(), file->contents.size(), 0)) return nullptr;
  std::string_view contents = file->contents;
  file->type = typeOf(path, contents.size(), [&](char* into, std::uint64_t n) {
    std::memcpy(into, contents.data(), n);
    return true;
  });
  TimePoint modified = modTime(file->info);
  if (!isZeroTime(modified)) file->lastModified = FormatHTTPDate(modified);
  // A file changed too recently is still served from this copy but not kept, and is read afresh
  // next time.
  if (settled(file->info, now())) cache.Keep(path, file);
  return file;
}

class FileServerHandler {
 public:
  FileServerHandler(std::string root, FileServerClock now)
      : root_(std::move(root)),
        now_(std::move(now)),
        cache_(std::make_shared<detail::FileCache>()) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  }

  void operator()(ResponseWriter& w, Request& r) const {
    std::string_view url = r.path;
    if (url.size() >= kIndexPage.size() &&
        url.substr(url.size() - kIndexPage.size()) == kIndexPage) {
      // The slash that begins kIndexPage is kept: "/docs/index.html" has 16 bytes, and 16 - 11 + 1
      // leaves "/docs/".
      return localRedirect(w, r, std::string(url.substr(0, url.size() - kIndexPage.size() + 1)));
    }
    std::string name = CleanPath(url);
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    // c_str() would end the path at the NUL and open a different file from the one named.
    if (name.find('\0') != std::string::npos) return NotFound(w, r);

    // Taken from the URL as it came, since `name` has lost its slash by now.
    bool trailingSlash = !url.empty() && url.back() == '/';
    std::string path = root_ + name;
    if (auto kept = cachedFile(*cache_, path, now_)) {
      if (trailingSlash) return localRedirect(w, r, std::string(url.substr(0, url.size() - 1)));
      return serveContent(w, r, name, Source{kept}, kept->info);
    }
    Opened opened = openPath(path);
    if (opened.error != 0) return answerOpenError(w, r, opened.error);
    bool directory = S_ISDIR(opened.info.st_mode);
    // Relative links in a listing or index page resolve against the directory only if its URL ends
    // in a slash.
    if (directory && !trailingSlash) return localRedirect(w, r, std::string(url) + "/");
    if (!directory && trailingSlash)
      return localRedirect(w, r, std::string(url.substr(0, url.size() - 1)));
    if (!directory) return serveContent(w, r, name, Source{nullptr, opened.file.fd()}, opened.info);

    // The root's name is "/" and would double the slash, so it is left out.
    std::string indexPath = root_ + (name == "/" ? std::string{} : name) + std::string(kIndexPage);
    if (auto kept = cachedFile(*cache_, indexPath, now_)) {
      return serveContent(w, r, indexPath, Source{kept}, kept->info);
    }
    Opened index = openPath(indexPath);
    if (index.error == 0 && S_ISREG(index.info.st_mode)) {
      return serveContent(w, r, indexPath, Source{nullptr, index.file.fd()}, index.info);
    }
    TimePoint modified = modTime(opened.info);
    // Only the listing depends on the directory's own time; an index page was checked against its
    // own above.
    if (checkIfModifiedSince(r, modified) == Cond::False) return notModified(w);
    if (!isZeroTime(modified)) w.Header().Set("Last-Modified", FormatHTTPDate(modified));
    listDirectory(w, r, std::move(opened.file));
  }

 private:
  std::string root_;
  FileServerClock now_;
  std::shared_ptr<detail::FileCache> cache_;  // shared by the handler's copies
};

}  // namespace

Handler FileServer(std::string root) {
  // The system clock, because `settled` subtracts file times from it.
  return FileServer(std::move(root), [] { return std::chrono::system_clock::now(); });
}

Handler FileServer(std::string root, FileServerClock now) {
  return FileServerHandler(std::move(root), std::move(now));
}

}  // namespace zeltra::http
