#include "link/device_watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "link/device_scan.h"
#include "link/udev_watcher.h"

namespace tavrel {

namespace {

// A hidraw node by its real name; everything else watched is taken for a tty.
DeviceSubsystem SubsystemOf(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return DeviceSubsystem::Tty;
  const std::string name = real;
  std::free(real);
  const std::string base = name.substr(name.rfind('/') + 1);
  return base.starts_with("hidraw") ? DeviceSubsystem::Hidraw : DeviceSubsystem::Tty;
}

}  // namespace

DeviceWatcher::WatchedNode DeviceWatcher::Look(const std::string& path) {
  WatchedNode node;
  struct stat link {};
  struct stat target {};
  if (lstat(path.c_str(), &link) != 0 || stat(path.c_str(), &target) != 0) return node;
  node.Present = true;
  node.Subsystem = SubsystemOf(path);
  node.LinkDevice = link.st_dev;
  node.LinkInode = link.st_ino;
  node.NodeDevice = target.st_dev;
  node.NodeInode = target.st_ino;
  node.Rdev = target.st_rdev;
  return node;
}

void DeviceWatcher::Watch(const std::string& path) { watched_[path] = WatchedNode{}; }

void DeviceWatcher::Unwatch(const std::string& path) { watched_.erase(path); }

std::vector<DeviceEvent> DeviceWatcher::Poll() {
  std::vector<DeviceEvent> events = PollSource();
  const size_t fromSource = events.size();
  // A watched path that the source reports as well is told once.
  const auto add = [&](DeviceEvent event) {
    const auto sourceEnd = events.begin() + static_cast<std::ptrdiff_t>(fromSource);
    if (std::find(events.begin(), sourceEnd, event) == sourceEnd) events.push_back(std::move(event));
  };
  for (auto& [path, last] : watched_) {
    const WatchedNode now = Look(path);
    const bool same = now.Present == last.Present && now.Subsystem == last.Subsystem &&
                      now.LinkDevice == last.LinkDevice && now.LinkInode == last.LinkInode &&
                      now.NodeDevice == last.NodeDevice && now.NodeInode == last.NodeInode && now.Rdev == last.Rdev;
    if (same) continue;
    if (last.Present) add({DeviceChange::Removed, last.Subsystem, path});
    if (now.Present) add({DeviceChange::Added, now.Subsystem, path});
    last = now;
  }
  return events;
}

bool UdevDaemonRunning(const std::string& controlPath) { return access(controlPath.c_str(), F_OK) == 0; }

std::unique_ptr<DeviceWatcher> MakeDeviceWatcher(bool udevRunning) {
  if (udevRunning) {
    if (std::unique_ptr<DeviceWatcher> watcher = MakeUdevWatcher()) return watcher;
  }
  return std::make_unique<RescanWatcher>();
}

}  // namespace tavrel
