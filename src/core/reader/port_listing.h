// The ports a reader may be on, as the port selector and `tavrelctl ports`
// show them: every serial port, those this user may not open included, and
// every Q350 reader on USB-HID, each with what grants access when it is
// refused. Nothing here needs root.
#pragma once

#include <string>
#include <vector>

#include "link/hid_device.h"
#include "link/port_discovery.h"
#include "reader/reader_connection.h"

struct ReaderPort {
  LinkKind Link = LinkKind::Serial;
  // As ReaderConnection::Open and --port take it: "ttyUSB0", "/dev/pts/3",
  // "USB-HID:/dev/hidraw2".
  std::string Name;
  std::string DevicePath;   // the node, "/dev/ttyUSB0" or "/dev/hidraw2"
  std::string Description;  // "FT232R USB UART"; a HID reader's product string
  bool Accessible = true;
  std::string AccessProblem;  // why not and what grants access; empty when accessible
};

// The serial ports first, in the system's order, then the HID readers in the
// backend's order. `hid` null: hidapi, for real readers.
std::vector<ReaderPort> ListReaderPorts(HidBackend* hid = nullptr,
                                        const SerialPortSource& serialSource = EnumerateAllSerialPorts,
                                        const PortProbe& probe = ProbeExclusiveOpen);
