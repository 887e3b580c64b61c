#include "link/device_scan.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>

namespace tavrel {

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

// The first line of a sysfs attribute, at most `limit` characters; empty
// when it cannot be read.
std::string FirstLine(const std::string& path, size_t limit) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  if (line.size() > limit) line.resize(limit);
  return line;
}

// Where a class entry's link leads, "../../devices/pci0000:00/.../ttyUSB0/tty/ttyUSB0".
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// A serial port's class entry, the node it is opened by, and where the entry
// leads in the device tree.
struct SerialClassEntry {
  std::string Entry;
  std::string Node;
  std::string Target;
};

bool OnUsb(const SerialClassEntry& port) { return port.Target.find("/usb") != std::string::npos; }

// A USB device's own folder carries its IDs (its interfaces have none); the
// port's device is one of its interfaces, a few levels below it. Each level
// costs a look at one attribute until the device is found: a listing of many
// adapters is made of these looks.
constexpr int kUsbLevelsUp = 5;
constexpr size_t kDescriptionLimit = 127;

std::string DescribeSerialPort(const SerialClassEntry& port, const std::string& name) {
  if (!OnUsb(port)) return name;
  std::string up = port.Entry + "/device/";
  for (int level = 0; level < kUsbLevelsUp; ++level) {
    up += "../";
    if (access((up + "idVendor").c_str(), F_OK) != 0) continue;
    std::string description = FirstLine(up + "product", kDescriptionLimit);
    if (description.empty()) description = name;
    const std::string serial = FirstLine(up + "serial", kDescriptionLimit);
    if (!serial.empty()) description = (description + " - " + serial).substr(0, kDescriptionLimit - 1);
    return description;
  }
  return name;
}

// A device the kernel keeps straight in a class folder under devices/virtual
// ("devices/virtual/tty/tty5") has no parent device, so no "device" link and
// no driver behind one: there is nothing to look up. Most terminals are such.
bool WithoutParentDevice(const SerialClassEntry& port) {
  constexpr std::string_view kVirtual = "/devices/virtual/";
  const size_t at = port.Target.find(kVirtual);
  if (at == std::string::npos) return false;
  const std::string_view classAndName = std::string_view(port.Target).substr(at + kVirtual.size());
  return std::count(classAndName.begin(), classAndName.end(), '/') == 1;
}

// A terminal that is a serial port: bound to a driver, or at least no
// virtual terminal (consoles, the tty of each process), which the kernel
// keeps under devices/virtual. A port on USB is hardware that is there; any
// other may be a UART the kernel registers whether or not it exists.
bool IsSerialPort(const SerialClassEntry& port) {
  const bool serial = (!WithoutParentDevice(port) && Exists(port.Entry + "/device/driver")) ||
                      (!port.Target.empty() && port.Target.find("/virtual/") == std::string::npos);
  return serial && (OnUsb(port) || HasHardware(port.Entry));
}

// Every serial port, sorted by node.
std::vector<SerialClassEntry> SerialClassEntries(const DeviceTree& tree) {
  std::vector<SerialClassEntry> ports;
  const std::string ttyClass = tree.SysClass + "/tty/";
  for (const std::string& name : EntriesOf(ttyClass)) {
    SerialClassEntry port{ttyClass + name, tree.Dev + "/" + name, LinkTarget(ttyClass + name)};
    if (IsSerialPort(port) && Exists(port.Node)) ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.Node < b.Node; });
  return ports;
}

}  // namespace

std::vector<SerialPortNode> ScanSerialPorts(const DeviceTree& tree) {
  std::vector<SerialPortNode> ports;
  for (const SerialClassEntry& port : SerialClassEntries(tree)) {
    ports.push_back({port.Node, DescribeSerialPort(port, port.Entry.substr(port.Entry.rfind('/') + 1))});
  }
  return ports;
}

std::vector<DeviceNode> ScanDeviceNodes(const DeviceTree& tree) {
  std::vector<DeviceNode> nodes;
  for (const SerialClassEntry& port : SerialClassEntries(tree)) nodes.push_back({DeviceSubsystem::Tty, port.Node});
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

}  // namespace tavrel
