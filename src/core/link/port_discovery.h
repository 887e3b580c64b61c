// Serial port discovery: the serial ports of this system as sysfs lists them,
// named for the port selector. Nothing is opened: whether a port may be used
// is read from its node (see device_node.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag/log.h"
#include "link/device_scan.h"
#include "link/port_names.h"

namespace tavrel {

// One discovered port.
struct SerialPortInfo {
  std::string DevicePath;    // where the port is opened, "/dev/" + PortName
  std::string PortName;      // e.g. "ttyUSB0"; what the selector shows
  std::string FriendlyName;  // e.g. "FT232R USB UART (ttyUSB0)"
  std::string Description;   // e.g. "FT232R USB UART"
};

// Where the ports come from: the system's serial ports in its own order, or
// nullopt when they cannot be listed. Tests put their own list in its place.
using SerialPortSource = std::function<std::optional<std::vector<SerialPortEntry>>()>;

// The serial ports that sysfs lists under `tree`, by node, each with the
// system's description of it; SystemSerialPorts for this system's.
std::optional<std::vector<SerialPortEntry>> EnumerateSerialPorts(const DeviceTree& tree);
std::optional<std::vector<SerialPortEntry>> SystemSerialPorts();

// Appends one record for every port whose friendly name carries a port name,
// logging in `log` the position line for each port and the record for each
// one taken. The list stays unchanged when the source fails.
void FindPortDevices(std::vector<SerialPortInfo>& list, const SerialPortSource& source, const DiagnosticLog& log);

// The description shown for a port: falls back on the friendly name, without
// a trailing " (port)"; an empty friendly name becomes the port name.
void FillEmptyNames(SerialPortInfo& port);

}  // namespace tavrel
