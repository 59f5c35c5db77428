// The contents of small files the file server has read, kept for as long as the file
// on disk stays the same: the same inode, size, modification and change time. A
// request for a kept file costs one stat instead of open, read and close, and its
// answer is sent from the kept bytes with header values worked out once.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zeltra::http::detail {

// One file as it was read, with the header values that follow from it alone.
struct KeptFile {
  struct stat info {};
  std::string contents;
  std::string type;          // from the extension, else sniffed from the first bytes
  std::string lastModified;  // empty for a file with the zero time
};

class FileCache {
 public:
  // Larger files are not kept.
  static constexpr std::size_t kMaxFileBytes = 256 << 10;
  // Past this many bytes in all, the cache starts afresh.
  static constexpr std::size_t kMaxTotalBytes = 32 << 20;
  // A file changed less than this long ago is read afresh each time, not kept.
  static constexpr long kSettleSeconds = 2;

  // The file kept for `path` if it was read from the file `info` describes.
  std::shared_ptr<const KeptFile> Find(std::string_view path, const struct stat& info) const;
  // Keeps the file read from `path`.
  void Keep(std::string_view path, std::shared_ptr<const KeptFile> file);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const KeptFile>, Hash, std::equal_to<>> entries_;
  std::size_t totalBytes_ = 0;
};

}  // namespace zeltra::http::detail
