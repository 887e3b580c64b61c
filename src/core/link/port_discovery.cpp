#include "link/port_discovery.h"

#include <libserialport.h>

#include <algorithm>
#include <cerrno>

#include "diag/log.h"
#include "link/device_scan.h"
#include "link/port_path.h"

namespace {

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

// The description shown for a port that opened: falls back on the friendly
// name, without a trailing " (port)".
void FillEmptyNames(SerialPortInfo& port) {
  if (port.FriendlyName.empty()) port.FriendlyName = port.PortName;
  if (!port.Description.empty()) return;
  port.Description = port.FriendlyName;
  const size_t cut = port.Description.find(" (");
  const size_t close = port.Description.find(')');
  if (cut != std::string::npos && cut > 0 && close == port.Description.size() - 1) port.Description.resize(cut);
}

}  // namespace

std::optional<std::vector<SerialPortEntry>> EnumerateSystemSerialPorts() {
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return std::nullopt;
  std::vector<SerialPortEntry> entries;
  for (size_t i = 0; ports[i] != nullptr; ++i) {
    const char* name = sp_get_port_name(ports[i]);
    const char* description = sp_get_port_description(ports[i]);
    entries.push_back({name != nullptr ? name : "", description != nullptr ? description : ""});
  }
  sp_free_port_list(ports);
  return entries;
}

std::optional<std::vector<SerialPortEntry>> EnumerateAllSerialPorts() {
  std::optional<std::vector<SerialPortEntry>> entries = EnumerateSystemSerialPorts();
  if (!entries) entries.emplace();
  for (const DeviceNode& node : ScanDeviceNodes()) {
    if (node.Subsystem != DeviceSubsystem::Tty) continue;
    const bool listed = std::any_of(entries->begin(), entries->end(),
                                    [&](const SerialPortEntry& entry) { return entry.Name == node.DevicePath; });
    if (!listed) entries->push_back({node.DevicePath, ""});
  }
  return entries;
}

int ProbeExclusiveOpen(const std::string& devicePath) {
  const std::optional<std::string> path = ResolvePortPath(devicePath);
  if (!path) return ENOENT;
  errno = 0;
  const int fd = OpenPortExclusive(*path);
  if (fd < 0) return errno != 0 ? errno : EBUSY;
  ClosePortExclusive(fd);
  return 0;
}

void FindPortDevices(std::vector<SerialPortInfo>& list, const SerialPortSource& source) {
  const std::optional<std::vector<SerialPortEntry>> ports = source();
  if (!ports) return;
  for (const SerialPortEntry& entry : *ports) {
    const std::string friendlyName = FriendlyPortName(entry);
    const FriendlyNameParts parts = SplitFriendlyName(friendlyName);
    LogPrint("Find(COM) pos  = %d\n", parts.PortPos);
    if (parts.PortPos < 0) continue;
    SerialPortInfo port{"/dev/" + parts.Port, parts.Port, friendlyName, parts.Description};
    LogPrint("Find a Port Device: PortName = %s\n  PortDesc = %s\n  FriendlyPortName = %s\n  DevicePath = %s\n",
             port.PortName.c_str(), port.Description.c_str(), port.FriendlyName.c_str(),
             port.DevicePath.c_str());
    list.push_back(std::move(port));
  }
}

std::vector<SerialPortListing> ListSerialPortsWithAccess(const SerialPortSource& source, const PortProbe& probe) {
  std::vector<SerialPortInfo> found;
  FindPortDevices(found, source);
  std::vector<SerialPortListing> listing;
  for (SerialPortInfo& port : found) {
    const int error = probe(port.DevicePath);
    if (error != 0 && !IsPermissionError(error)) continue;
    FillEmptyNames(port);
    listing.push_back({std::move(port), error == 0});
  }
  return listing;
}
