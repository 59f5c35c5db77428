// Hooks and the records' own operations fail by throwing: the store then rolls the
// operation back and the failure goes on to the caller.
#pragma once

#include <stdexcept>

#include "platform/store/db.hpp"

namespace zeltra::orm {

class StoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws the handle's error, if it carries one.
inline void Check(const store::DB& result) {
  if (auto error = result.Err()) throw StoreFailure(error->message);
}

}  // namespace zeltra::orm
