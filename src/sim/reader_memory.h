// The work parameters that a simulated reader keeps. A reader reached on both
// links (its serial end and its HID device) is one device with one record: the
// fronts share this store, so that what one link writes or resets the other
// reads back, and the serial swipe follows it. Safe to use from any thread.
#pragma once

#include <mutex>

#include "settings/work_param.h"

namespace tavrel {

class ReaderMemory {
 public:
  ReaderMemory() : record_(DefaultWorkParam()) {}

  [[nodiscard]] WorkParam Record() const {
    std::lock_guard lock(mutex_);
    return record_;
  }
  void SetRecord(const WorkParam& record) {
    std::lock_guard lock(mutex_);
    record_ = record;
  }

 private:
  mutable std::mutex mutex_;
  WorkParam record_;
};

}  // namespace tavrel
