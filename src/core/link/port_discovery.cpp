#include "link/port_discovery.h"

namespace tavrel {

std::optional<std::vector<SerialPortEntry>> EnumerateSerialPorts(const DeviceTree& tree) {
  std::vector<SerialPortEntry> entries;
  for (SerialPortNode& port : ScanSerialPorts(tree)) {
    entries.push_back({std::move(port.DevicePath), std::move(port.Description)});
  }
  return entries;
}

std::optional<std::vector<SerialPortEntry>> SystemSerialPorts() { return EnumerateSerialPorts({}); }

void FillEmptyNames(SerialPortInfo& port) {
  if (port.FriendlyName.empty()) port.FriendlyName = port.PortName;
  if (!port.Description.empty()) return;
  port.Description = port.FriendlyName;
  const size_t cut = port.Description.find(" (");
  const size_t close = port.Description.find(')');
  if (cut != std::string::npos && cut > 0 && close == port.Description.size() - 1) port.Description.resize(cut);
}

void FindPortDevices(std::vector<SerialPortInfo>& list, const SerialPortSource& source, const DiagnosticLog& log) {
  const std::optional<std::vector<SerialPortEntry>> ports = source();
  if (!ports) return;
  for (const SerialPortEntry& entry : *ports) {
    const std::string friendlyName = FriendlyPortName(entry);
    const FriendlyNameParts parts = SplitFriendlyName(friendlyName);
    log.Print("Find(COM) pos  = %d\n", parts.PortPos);
    if (parts.PortPos < 0) continue;
    SerialPortInfo port{"/dev/" + parts.Port, parts.Port, friendlyName, parts.Description};
    log.Print("Find a Port Device: PortName = %s\n  PortDesc = %s\n  FriendlyPortName = %s\n  strDevPath = %s\n",
              port.PortName.c_str(), port.Description.c_str(), port.FriendlyName.c_str(),
              port.DevicePath.c_str());
    list.push_back(std::move(port));
  }
}

}  // namespace tavrel
