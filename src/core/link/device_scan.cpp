#include "link/device_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> EntriesOf(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// A serial port that the kernel registers whether or not its hardware exists
// says so in its "type" file: 0 is a port without a UART.
bool HasHardware(const std::string& classEntry) {
  std::ifstream type(classEntry + "/type");
  if (!type) return true;
  int kind = 0;
  return (type >> kind) && kind != 0;
}

}  // namespace

std::vector<DeviceNode> ScanDeviceNodes(const DeviceTree& tree) {
  std::vector<DeviceNode> nodes;
  const std::string ttyClass = tree.SysClass + "/tty/";
  for (const std::string& name : EntriesOf(ttyClass)) {
    const std::string entry = ttyClass + name;
    if (!Exists(entry + "/device/driver") || !HasHardware(entry)) continue;
    const std::string node = tree.Dev + "/" + name;
    if (Exists(node)) nodes.push_back({DeviceSubsystem::Tty, node});
  }
  for (const std::string& name : EntriesOf(tree.SysClass + "/hidraw")) {
    const std::string node = tree.Dev + "/" + name;
    if (name.starts_with("hidraw") && Exists(node)) nodes.push_back({DeviceSubsystem::Hidraw, node});
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

RescanWatcher::RescanWatcher(DeviceScan scan) : scan_(std::move(scan)) {
  const std::vector<DeviceNode> now = scan_();
  present_ = {now.begin(), now.end()};
}

std::vector<DeviceEvent> RescanWatcher::PollSource() {
  const std::vector<DeviceNode> scanned = scan_();
  const std::set<DeviceNode> now(scanned.begin(), scanned.end());
  std::vector<DeviceEvent> events;
  for (const DeviceNode& node : present_) {
    if (!now.contains(node)) events.push_back({DeviceChange::Removed, node.Subsystem, node.DevicePath});
  }
  for (const DeviceNode& node : now) {
    if (!present_.contains(node)) events.push_back({DeviceChange::Added, node.Subsystem, node.DevicePath});
  }
  present_ = now;
  return events;
}
