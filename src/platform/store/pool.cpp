#include "detail/pool.hpp"

namespace zeltra::store {

Lease::~Lease() {
  if (pool_ && connection_) pool_->Release(std::move(connection_));
}

Result<Lease> Pool::Acquire(bool fresh) {
  while (!fresh) {
    std::unique_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    // One the server closed while it was idle is dropped (outside the lock: closing
    // it may take a moment); the next idle one is tried.
    if (connection->LooksAlive()) return Lease(shared_from_this(), std::move(connection), true);
  }
  auto opened = hosts_.Open(source_);
  if (!opened) return opened.error();
  return Lease(shared_from_this(), std::move(*opened), false);
}

void Pool::Release(std::unique_ptr<Connection> connection) {
  if (connection->Broken()) return;
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(connection));
}

}  // namespace zeltra::store
