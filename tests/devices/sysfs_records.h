// The sysfs side of the testbed's devices, as umockdev's text format takes it
// (P: path, E: uevent property, A: attribute, H: binary attribute in hex,
// L: link): what the kernel shows of a USB HID device with its hidraw node,
// of a USB-serial adapter with its ttyUSB node, and of a built-in serial
// port. Each record list runs from the parent down; removal runs it backwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// One device in umockdev's text form, and its path under /sys.
struct SysfsRecord {
  std::string SysPath;  // "/sys/devices/..."
  std::string Text;
};

// What the testbed tells of a USB device: its descriptor fields and strings.
struct UsbDeviceFacts {
  uint16_t Vendor = 0;
  uint16_t Product = 0;
  uint16_t Release = 0x0100;  // bcdDevice
  std::string Manufacturer;
  std::string ProductName;
  std::string Serial;
};

// Where a device sits: its USB port on bus 1 (1-Port) and the device number
// the bus gave it.
struct UsbPlace {
  int Port = 1;
  int DeviceNumber = 2;
};

// A USB HID interface and its hidraw node. `sequence` numbers the hid device
// as the kernel does (0003:VVVV:PPPP.NNNN); the node's device number is that of
// the pseudo terminal behind it, so that a program that looks the open node up
// by its number finds this device.
std::vector<SysfsRecord> HidDeviceRecords(const UsbDeviceFacts& usb, const UsbPlace& place, int sequence,
                                          const std::string& node, const std::vector<uint8_t>& descriptor,
                                          unsigned ptyMajor, unsigned ptyMinor);

// A USB-serial adapter (driver `driver`, such as ftdi_sio) with its ttyUSB node.
std::vector<SysfsRecord> UsbSerialRecords(const UsbDeviceFacts& usb, const UsbPlace& place, const std::string& driver,
                                          const std::string& node, unsigned minor);

// A built-in 16550A port of the serial8250 driver.
std::vector<SysfsRecord> BuiltinSerialRecords(const std::string& node, unsigned minor);

}  // namespace tavrel
