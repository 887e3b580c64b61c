#include "reader/presence_follower.h"

#include <utility>

namespace tavrel {

PresenceFollower::PresenceFollower(ReaderConnection& connection, std::unique_ptr<DeviceWatcher> watcher)
    : connection_(connection), watcher_(std::move(watcher)) {
  if (!watcher_) watcher_ = connection_.WatchDevices();
}

const char* PresenceFollower::Source() const { return watcher_ ? watcher_->Source() : nullptr; }

int PresenceFollower::Descriptor() const { return watcher_ ? watcher_->Descriptor() : -1; }

void PresenceFollower::WatchLostPort() {
  const std::string& port = connection_.LostPort();
  if (watcher_ && port.find('/') != std::string::npos && !IsUsbHidName(port)) watcher_->Watch(port);
}

PresenceFollower::Step PresenceFollower::Follow() {
  Step step;
  const std::vector<DeviceEvent> events = watcher_ ? watcher_->Poll() : std::vector<DeviceEvent>{};
  for (const DeviceEvent& event : events) {
    const ReaderConnection::PresenceChange seen = connection_.OnDeviceEvent(event);
    if (seen != ReaderConnection::PresenceChange::None) step.Change = seen;
  }
  if (events.empty()) step.Change = connection_.CheckPresence();
  step.DevicesChanged = !events.empty();
  return step;
}

}  // namespace tavrel
