// The database hosts of a data source, for a server that is a cluster of nodes
// ("tcp(db1,db2,db3:3306)"): a new connection goes to the host that answered last,
// and to the next in the list, in turn, when that one cannot be reached.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "connection.hpp"
#include "dsn.hpp"

namespace zeltra::store {

class Hosts {
 public:
  // A connection to one of `source.hosts`, each tried at most once; the error of the
  // last when none answers.
  Result<std::unique_ptr<Connection>> Open(const DataSource& source);

 private:
  std::atomic<std::size_t> current_{0};
};

}  // namespace zeltra::store
