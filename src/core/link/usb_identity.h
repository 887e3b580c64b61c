// The USB device behind a serial or hidraw node, as sysfs tells it: which
// vendor and product it is, its serial number, and where it sits on the bus.
// Read without opening the node.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/device_scan.h"

namespace tavrel {

struct UsbIdentity {
  std::string Vendor;   // idVendor, four hex digits: "1136"
  std::string Product;  // idProduct: "3002"
  std::string Serial;   // the device's serial number as it gives it; empty when it has none
  std::string BusPath;  // the USB device's name in sysfs, its bus and port chain: "1-1.2"

  bool operator==(const UsbIdentity&) const = default;
};

// Whether two identities are one device: by its serial number where it has
// one, wherever it is plugged in; without one, by the port it is plugged into.
bool SameUsbDevice(const UsbIdentity& a, const UsbIdentity& b);

// The USB device that the node at `devicePath` ("/dev/ttyUSB0",
// "/dev/hidraw2") belongs to; nullopt when it belongs to none (a built-in
// serial port, a pseudo terminal, a simulated reader) or sysfs cannot tell.
std::optional<UsbIdentity> FindUsbIdentity(const std::string& devicePath, const DeviceTree& tree = {});

// The serial ports on USB now (USB-serial adapters, USB modems), by the
// names a port is opened by ("ttyUSB0"), in the scan's order.
std::vector<std::string> FindUsbSerialPorts(const DeviceTree& tree = {});

}  // namespace tavrel
