#include "ctl/reader_return.h"

#include <poll.h>

#include <chrono>
#include <thread>


namespace {

constexpr int kStopCheckMs = 100;

}  // namespace

bool WaitForReturn(ReaderConnection& link, const std::function<bool()>& stop) {
  const auto& makeWatcher = link.Context().DeviceEvents;
  const std::unique_ptr<DeviceWatcher> watcher = makeWatcher ? makeWatcher() : nullptr;
  // A port named by its path (a pseudo terminal, a symbolic link) is followed
  // by that path; the watcher's source sees the system's own nodes.
  const std::string port = link.LostPort();
  if (watcher && port.find('/') != std::string::npos && !IsUsbHidName(port)) watcher->Watch(port);

  using Clock = std::chrono::steady_clock;
  auto nextCheck = Clock::now();
  while (!stop()) {
    const bool due = Clock::now() >= nextCheck;
    bool news = false;
    if (!due) {
      pollfd wait{watcher ? watcher->Descriptor() : -1, POLLIN, 0};
      if (wait.fd >= 0) {
        news = poll(&wait, 1, kStopCheckMs) > 0;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
      }
    }
    if (!due && !news) continue;
    for (const DeviceEvent& event : watcher ? watcher->Poll() : std::vector<DeviceEvent>()) {
      if (link.OnDeviceEvent(event) == ReaderConnection::PresenceChange::Returned) return true;
    }
    if (due) {
      nextCheck = Clock::now() + std::chrono::milliseconds(kDeviceRescanIntervalMs);
      if (link.CheckPresence() == ReaderConnection::PresenceChange::Returned) return true;
    }
  }
  return false;
}
