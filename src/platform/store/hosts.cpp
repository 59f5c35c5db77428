/*
 * Opens a connection to one of the source's hosts, starting at the one that last worked and trying
 * each once.
 */
#include "detail/hosts.hpp"

#include <optional>

namespace zeltra::store {

Result<std::unique_ptr<Connection>> Hosts::Open(const DataSource& source) {
  if (source.hosts.size() <= 1) return Connection::Open(source);
  std::size_t first = current_.load(std::memory_order_relaxed);
  std::optional<Error> last;
  for (std::size_t tried = 0; tried < source.hosts.size(); ++tried) {
    // With three hosts and first at 2, the order is 2, 0, 1.
    std::size_t index = (first + tried) % source.hosts.size();
    DataSource one = source;
    one.host = source.hosts[index];
    auto opened = Connection::Open(one);
    if (opened) {
      current_.store(index, std::memory_order_relaxed);
      return opened;
    }
    last = std::move(opened.error());
  }
  // Holds an error here, since at least two hosts were tried.
  return *last;
}

}  // namespace zeltra::store
