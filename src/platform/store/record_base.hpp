// The header every stored record begins with.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <optional>

#include "platform/store/value.hpp"

namespace zeltra::store {

struct RecordBase {
  std::uint64_t ID = 0;           // given by the database on insert; 0 = not stored yet
  Time CreatedAt{};               // set on insert
  Time UpdatedAt{};               // set on insert and on every save or update
  std::optional<Time> DeletedAt;  // set by the soft delete; rows with it are never read
};

BOOST_DESCRIBE_STRUCT(RecordBase, (), (ID, CreatedAt, UpdatedAt, DeletedAt))

// True while the record has not been stored.
inline bool IsNew(const RecordBase& record) {
  return record.ID == 0;
}

}  // namespace zeltra::store
