// Serial port discovery: the list of serial ports that can be opened right now,
// made for the port selector, and the list that also keeps the ports this user
// may not open, so that they can be shown with what grants access.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/port_names.h"

// One discovered port.
struct SerialPortInfo {
  std::string DevicePath;           // where the port is opened, "/dev/" + PortName
  std::string PortName;          // e.g. "ttyUSB0"; what the selector shows
  std::string FriendlyName;  // e.g. "FT232R USB UART (ttyUSB0)"
  std::string Description;          // e.g. "FT232R USB UART"
};

// Where the ports come from: the system's serial ports in its own order, or
// nullopt when they cannot be listed. Tests put their own list in its place.
using SerialPortSource = std::function<std::optional<std::vector<SerialPortEntry>>()>;

// The serial ports that libserialport finds on this system.
std::optional<std::vector<SerialPortEntry>> EnumerateSystemSerialPorts();

// The same, followed by the serial nodes that the sysfs scan finds and
// libserialport left out: it opens built-in ports to tell whether they exist,
// and so drops those this user may not open.
std::optional<std::vector<SerialPortEntry>> EnumerateAllSerialPorts();

// Opens the port at `devicePath` for exclusive use and closes it again: 0, or
// why it failed as an errno (EBUSY when the port is held or is none).
using PortProbe = std::function<int(const std::string& devicePath)>;
int ProbeExclusiveOpen(const std::string& devicePath);

// Appends one record for every port whose friendly name carries a port name,
// logging the position line for each port and the record for each one taken.
// The list stays unchanged when the source fails.
void FindPortDevices(std::vector<SerialPortInfo>& list, const SerialPortSource& source = EnumerateSystemSerialPorts);

// One port found, and whether this user may open it.
struct SerialPortListing {
  SerialPortInfo Port;
  bool Accessible = true;
};

// The ports found that can be opened for exclusive use at this moment (the
// probe opens and closes each at once; ports that are absent or held are
// dropped), and in their place among them the ports whose probe failed for
// lack of rights (EACCES, EPERM), marked not Accessible. Names and
// descriptions left empty are filled in from the port name.
std::vector<SerialPortListing> ListSerialPortsWithAccess(const SerialPortSource& source = EnumerateAllSerialPorts,
                                                         const PortProbe& probe = ProbeExclusiveOpen);
