// A device watcher for tests: the test says which devices come and go. Its
// descriptor turns readable when an event is pushed and quiet again when the
// events are polled, as a real watcher's does. Watched paths are followed on
// the file system as by every watcher.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/device_watcher.h"

namespace tavrel {

class FakeDeviceWatcher : public DeviceWatcher {
 public:
  FakeDeviceWatcher() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~FakeDeviceWatcher() override {
    if (wake_ >= 0) close(wake_);
  }
  FakeDeviceWatcher(const FakeDeviceWatcher&) = delete;
  FakeDeviceWatcher& operator=(const FakeDeviceWatcher&) = delete;

  const char* Source() const override { return "fake"; }
  int Descriptor() const override { return wake_; }

  void Push(DeviceChange change, DeviceSubsystem subsystem, std::string path) {
    pending_.push_back({change, subsystem, std::move(path)});
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }

 protected:
  std::vector<DeviceEvent> PollSource() override {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
    return std::exchange(pending_, {});
  }

 private:
  int wake_;
  std::vector<DeviceEvent> pending_;
};

}  // namespace tavrel
