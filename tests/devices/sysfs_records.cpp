#include "tests/devices/sysfs_records.h"

#include <cstdio>

namespace tavrel {

namespace {

constexpr const char* kUsbBus = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
  return text;
}

// Hexadecimal without leading zeros, as the kernel writes PRODUCT.
std::string Bare(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", value & 0xFFFF);
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Record(const std::string& sysPath, const std::vector<std::string>& lines) {
  std::string text = "P: " + sysPath.substr(4) + "\n";  // umockdev's P: starts at /devices
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The USB device and its first interface, bound to `driver`.
std::vector<SysfsRecord> UsbDeviceAndInterface(const UsbDeviceFacts& usb, const UsbPlace& place,
                                               const std::string& driver, const std::string& interfaceClass) {
  const std::string port = "1-" + std::to_string(place.Port);
  const std::string device = std::string(kUsbBus) + "/" + port;
  const std::string interface = device + "/" + port + ":1.0";
  std::vector<std::string> deviceLines = {
      "E: SUBSYSTEM=usb",
      "E: DEVTYPE=usb_device",
      "E: DRIVER=usb",
      "E: PRODUCT=" + Bare(usb.Vendor) + "/" + Bare(usb.Product) + "/" + Bare(usb.Release),
      "E: BUSNUM=001",
      "E: DEVNUM=" + std::to_string(place.DeviceNumber),
      "A: idVendor=" + Hex4(usb.Vendor),
      "A: idProduct=" + Hex4(usb.Product),
      "A: bcdDevice=" + Hex4(usb.Release),
      "A: busnum=1",
      "A: devnum=" + std::to_string(place.DeviceNumber),
      "A: speed=12",
  };
  if (!usb.Manufacturer.empty()) deviceLines.push_back("A: manufacturer=" + usb.Manufacturer);
  if (!usb.ProductName.empty()) deviceLines.push_back("A: product=" + usb.ProductName);
  if (!usb.Serial.empty()) deviceLines.push_back("A: serial=" + usb.Serial);
  return {
      {device, Record(device, deviceLines)},
      {interface, Record(interface, {"E: SUBSYSTEM=usb", "E: DEVTYPE=usb_interface", "E: DRIVER=" + driver,
                                     "A: bInterfaceNumber=00", "A: bInterfaceClass=" + interfaceClass})},
  };
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

}  // namespace

std::vector<SysfsRecord> HidDeviceRecords(const UsbDeviceFacts& usb, const UsbPlace& place, int sequence,
                                          const std::string& node, const std::vector<uint8_t>& descriptor,
                                          unsigned ptyMajor, unsigned ptyMinor) {
  std::vector<SysfsRecord> records = UsbDeviceAndInterface(usb, place, "usbhid", "03");
  char hidName[32];
  std::snprintf(hidName, sizeof hidName, "0003:%s:%s.%04X", Upper(Hex4(usb.Vendor)).c_str(),
                Upper(Hex4(usb.Product)).c_str(), static_cast<unsigned>(sequence));
  const std::string hid = records.back().SysPath + "/" + hidName;
  const std::string name = (usb.Manufacturer.empty() ? "" : usb.Manufacturer + " ") + usb.ProductName;
  records.push_back(
      {hid, Record(hid, {"E: SUBSYSTEM=hid", "E: DRIVER=hid-generic",
                         "E: HID_ID=0003:0000" + Upper(Hex4(usb.Vendor)) + ":0000" + Upper(Hex4(usb.Product)),
                         "E: HID_NAME=" + name,
                         "E: HID_PHYS=usb-0000:00:14.0-" + std::to_string(place.Port) + "/input0",
                         "E: HID_UNIQ=" + usb.Serial, "H: report_descriptor=" + HexBytes(descriptor)})});
  const std::string raw = hid + "/hidraw/" + node;
  const std::string major = std::to_string(ptyMajor);
  const std::string minor = std::to_string(ptyMinor);
  records.push_back({raw, Record(raw, {"E: SUBSYSTEM=hidraw", "E: DEVNAME=/dev/" + node, "E: MAJOR=" + major,
                                      "E: MINOR=" + minor, "A: dev=" + major + ":" + minor,
                                      "L: device=../../../" + std::string(hidName)})});
  return records;
}

std::vector<SysfsRecord> UsbSerialRecords(const UsbDeviceFacts& usb, const UsbPlace& place, const std::string& driver,
                                          const std::string& node, unsigned minor) {
  std::vector<SysfsRecord> records = UsbDeviceAndInterface(usb, place, driver, "ff");
  const std::string serial = records.back().SysPath + "/" + node;
  records.push_back({serial, Record(serial, {"E: SUBSYSTEM=usb-serial", "E: DRIVER=" + driver,
                                             "A: port_number=0"})});
  const std::string tty = serial + "/tty/" + node;
  const std::string number = std::to_string(minor);
  records.push_back({tty, Record(tty, {"E: SUBSYSTEM=tty", "E: DEVNAME=/dev/" + node, "E: MAJOR=188",
                                       "E: MINOR=" + number, "A: dev=188:" + number,
                                       "L: device=../../../" + node})});
  return records;
}

std::vector<SysfsRecord> BuiltinSerialRecords(const std::string& node, unsigned minor) {
  const std::string platform = "/sys/devices/platform/serial8250";
  const std::string tty = platform + "/tty/" + node;
  const std::string number = std::to_string(64 + minor);
  return {
      {platform, Record(platform, {"E: SUBSYSTEM=platform", "E: DRIVER=serial8250"})},
      {tty, Record(tty, {"E: SUBSYSTEM=tty", "E: DEVNAME=/dev/" + node, "E: MAJOR=4", "E: MINOR=" + number,
                         "A: dev=4:" + number, "A: type=4", "A: port=0x3F8", "L: device=../../../serial8250"})},
  };
}

}  // namespace tavrel
