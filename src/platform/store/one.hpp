// A belongs-to member: the related record, held once and shared by the records of a
// read that name it, so that a list of many activities holds each of their classes
// once rather than a copy in every row. Without a record it reads as the zero
// record. A change goes to a copy of its own (copy on write), so changing one row's
// record never shows in another row's.
//
//   activity.Class->Name          reads
//   activity.Class.Mutable().Name = "3B";   changes this activity's copy
#pragma once

#include <memory>
#include <utility>

namespace zeltra::store {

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
  static const R& zero() {
    static const R kZero{};
    return kZero;
  }

  std::shared_ptr<R> held_;
};

}  // namespace zeltra::store
