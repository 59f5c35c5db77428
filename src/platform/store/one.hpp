// A belongs-to member: the related record, held once and shared by the records of a
// read that name it, so that a list of many activities holds each of their classes
// once rather than a copy in every row. Without a record it reads as the zero
// record. A change goes to a copy of its own (copy on write), so changing one row's
// record never shows in another row's.
//
//   activity.Class->Name          reads
//   activity.Class.Mutable().Name = "3B";   changes this activity's copy
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace zeltra::store {

template <typename R>
class Batch;

template <typename R>
class One {
 public:
  using held_type = R;

  One() = default;
  One(R record) : held_(std::make_shared<R>(std::move(record))) {}

  const R& operator*() const { return held_ ? *held_ : zero(); }
  const R* operator->() const { return &**this; }

  // The record to change: made when none is held, copied first when it is shared.
  R& Mutable() {
    if (!held_) {
      held_ = std::make_shared<R>();
    } else if (held_.use_count() > 1) {
      held_ = std::make_shared<R>(*held_);
    }
    return *held_;
  }
  void Reset() { held_.reset(); }

 private:
  friend class Batch<R>;
  explicit One(std::shared_ptr<R> held) : held_(std::move(held)) {}

  static const R& zero() {
    static const R kZero{};
    return kZero;
  }

  std::shared_ptr<R> held_;
};

// Makes the records of one read side by side, in blocks that their handles keep
// alive together. Made one by one, thousands of records read together lay apart in
// memory, each with a count of its own: a page read them all over memory and freed
// them one by one. A record of a block is changed as any shared one is, in a copy of
// its own.
template <typename R>
class Batch {
 public:
  // A new zero record, held by the handle `Next` gives; `record` is where to fill it.
  One<R> Next(R*& record) {
    if (used_ == size_) {
      size_ = std::clamp<std::size_t>(size_ * 2, kFirst, kMost);
      block_ = std::make_shared<R[]>(size_);
      used_ = 0;
    }
    record = &block_[used_++];
    return One<R>(std::shared_ptr<R>(block_, record));
  }

 private:
  // Blocks grow from a few records, for a read of a few, to a bound, so that the
  // records left unused in the last block stay few.
  static constexpr std::size_t kFirst = 8, kMost = 512;
  std::shared_ptr<R[]> block_;
  std::size_t used_ = 0, size_ = 0;
};

}  // namespace zeltra::store
