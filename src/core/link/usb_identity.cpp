#include "link/usb_identity.h"

#include <climits>
#include <cstdlib>
#include <fstream>

namespace tavrel {

namespace {

// How far above the node's device the USB device may sit: a hidraw node lies
// under its HID device, then the USB interface, then the USB device.
constexpr int kMostLevels = 8;
// The most of a sysfs attribute that is read.
constexpr size_t kAttributeLimit = 256;

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The attribute's first line, or nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string text(kAttributeLimit, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  text = text.substr(0, text.find('\n'));
  return text;
}

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

std::optional<UsbIdentity> FindUsbIdentity(const std::string& devicePath, const DeviceTree& tree) {
  const std::string name = BaseName(devicePath);
  const char* subsystem = name.starts_with("hidraw") ? "hidraw" : "tty";
  if (name.empty()) return std::nullopt;
  std::optional<std::string> at = RealPath(tree.SysClass + "/" + subsystem + "/" + name + "/device");
  for (int level = 0; at && *at != "/" && level < kMostLevels; ++level, at = Parent(*at)) {
    const std::optional<std::string> vendor = ReadAttribute(*at + "/idVendor");
    const std::optional<std::string> product = ReadAttribute(*at + "/idProduct");
    if (!vendor || !product) continue;
    return UsbIdentity{*vendor, *product, ReadAttribute(*at + "/serial").value_or(""), BaseName(*at)};
  }
  return std::nullopt;
}

bool SameUsbDevice(const UsbIdentity& a, const UsbIdentity& b) {
  if (a.Vendor != b.Vendor || a.Product != b.Product) return false;
  return a.Serial.empty() ? a.BusPath == b.BusPath : a.Serial == b.Serial;
}

std::vector<std::string> FindUsbSerialPorts(const DeviceTree& tree) {
  std::vector<std::string> ports;
  for (const DeviceNode& node : ScanDeviceNodes(tree)) {
    if (node.Subsystem == DeviceSubsystem::Tty && FindUsbIdentity(node.DevicePath, tree)) {
      ports.push_back(BaseName(node.DevicePath));
    }
  }
  return ports;
}

}  // namespace tavrel
