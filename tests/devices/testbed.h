// A testbed: a machine's USB and serial devices faked for this process and its
// children by umockdev (its /sys, its /dev nodes, its udev events), with our
// own reader model behind every Q350 on it. The real hidapi, libudev and
// libserialport see the devices as they would see the hardware. Needs the
// umockdev preload (the test programs start themselves under it).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/devices/hid_node.h"
#include "tests/devices/serial_node.h"

namespace tavrel {

// The USB-serial chips that users' adapters are made of.
enum class SerialChip { Ftdi, Prolific, SiliconLabs, Wch };

class DeviceTestbed {
 public:
  DeviceTestbed();
  ~DeviceTestbed();
  DeviceTestbed(const DeviceTestbed&) = delete;
  DeviceTestbed& operator=(const DeviceTestbed&) = delete;

  // Empty when the testbed stands; else why not.
  const std::string& Error() const { return error_; }
  // Where the testbed's /sys and /dev live.
  const std::string& Root() const { return root_; }

  // Adds every device of a testbed description (tests/devices/testbeds/):
  // one device a line, "#" starts a comment:
  //   hid-reader NODE [SERIAL]        a Q350 reader on USB-HID
  //   hid-keyboard NODE               a USB keyboard
  //   hid-vendor NODE                 another vendor's HID device (a receiver's vendor page)
  //   usb-serial CHIP NODE reader|empty   an adapter (ftdi, pl2303, cp210x, ch340)
  //   builtin-serial NODE             a built-in 16550A port with nothing behind it
  // Empty, or what is wrong (the line).
  std::string Load(const std::string& file);

  // Each adds one device, present before the program under test starts
  // (announce: as plugged in now, with the udev events). Empty, or why not.
  std::string AddHidReader(const std::string& node, const std::string& serial, bool announce = false);
  std::string AddHidKeyboard(const std::string& node);
  std::string AddHidVendorDevice(const std::string& node);
  std::string AddUsbSerial(SerialChip chip, const std::string& node, bool withReader, bool announce = false);
  std::string AddBuiltinSerial(const std::string& node);

  // Lets programs run as other users reach the devices' handlers (as every
  // user reaches the kernel): whether they may open a node stays up to the
  // node's own mode. Empty, or why not.
  std::string OpenToEveryone();

  // The device at a node, null when none was added there.
  HidNode* Hid(const std::string& node);
  SerialNode* Serial(const std::string& node);

  // A HID device pulled out earlier, plugged in again as `node` (a kernel
  // seldom gives the old number back), with its udev events; the reader keeps
  // its model. It comes back on another USB port, or on its own when
  // `samePort`. Empty, or why not.
  std::string ReplugHid(const std::string& oldNode, const std::string& node, bool samePort = false);
  // An adapter plugged in again under its own node name.
  std::string ReplugSerial(const std::string& node);

 private:
  std::string AddHid(const std::string& node, UsbDeviceFacts usb, std::vector<uint8_t> descriptor,
                     std::shared_ptr<SimHidBackend> reader, bool announce);
  UsbPlace NextPlace();

  UMockdevTestbed* testbed_ = nullptr;
  std::string error_;
  std::string root_;
  int nextPort_ = 1;
  int nextHidSequence_ = 1;
  std::map<std::string, std::unique_ptr<HidNode>> hid_;
  std::map<std::string, std::unique_ptr<SerialNode>> serial_;
  unsigned nextUsbSerialMinor_ = 0;
};

}  // namespace tavrel
