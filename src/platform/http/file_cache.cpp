/*
 * Keeps file contents in memory by path, hands one out only while the caller's fresh stat data
 * matches what was stored with it, and empties itself when a new file would push the total over
 * its limit.
 */
#include "detail/file_cache.hpp"

#include <mutex>

namespace zeltra::http::detail {
namespace {

// The change time catches a rewrite that keeps the size and puts the modification time back.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::shared_ptr<const KeptFile> FileCache::Find(std::string_view path,
                                                const struct stat& info) const {
  std::shared_lock lock(mutex_);
  auto found = entries_.find(path);
  if (found == entries_.end() || !sameFile(found->second->info, info)) return nullptr;
  return found->second;
}

void FileCache::Keep(std::string_view path, std::shared_ptr<const KeptFile> file) {
  std::size_t size = file->contents.size();
  if (size > kMaxFileBytes) return;
  std::unique_lock lock(mutex_);
  auto found = entries_.find(path);
  if (found != entries_.end()) {
    // totalBytes_ stays the sum of the kept sizes, so a replaced file is subtracted before the
    // limit is tested.
    totalBytes_ -= found->second->contents.size();
    entries_.erase(found);
  }
  if (totalBytes_ + size > kMaxTotalBytes) {
    entries_.clear();
    totalBytes_ = 0;
  }
  totalBytes_ += size;
  entries_.emplace(std::string(path), std::move(file));
}

}  // namespace zeltra::http::detail
