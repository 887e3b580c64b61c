// The ports a reader may be on, as the port selector and `tavrelctl ports`
// show them: every serial port, those this user may not open and those
// another program holds included (marked), and every Q350 reader on USB-HID,
// each with what grants access when it is refused. No serial port is opened
// to find this out (opening one raises its modem lines, which resets the
// device on its other end); nothing here needs root.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/device_node.h"
#include "link/hid_device.h"
#include "link/port_discovery.h"
#include "reader/reader_connection.h"
#include "reader/reader_context.h"

namespace tavrel {

// One serial port found, whether this user may open it, and whether another
// program holds it.
struct SerialPortListing {
  SerialPortInfo Port;
  bool Accessible = true;
  std::string AccessProblem;    // why not and what grants access; empty when accessible
  std::optional<int> HeldBy;    // the process id of the program that holds it
};

// The ports the source lists whose node is there, in the source's order, each
// judged by its node (CheckDeviceAccess) and by the lock tables (PortHolders).
// Names and descriptions left empty are filled in from the port name. An
// empty source lists none. Discovery logs what it found in `log`.
std::vector<SerialPortListing> ListSerialPortsWithAccess(const SerialPortSource& source, const PortSystem& system,
                                                         const DiagnosticLog& log);

struct ReaderPort {
  LinkKind Link = LinkKind::Serial;
  // As ReaderConnection::Open and --port take it: "ttyUSB0", "/dev/pts/3",
  // "USB-HID:/dev/hidraw2".
  std::string Name;
  std::string DevicePath;   // the node, "/dev/ttyUSB0" or "/dev/hidraw2"
  std::string Description;  // "FT232R USB UART"; a HID reader's product string
  bool Accessible = true;
  std::string AccessProblem;  // why not and what grants access; empty when accessible
  std::optional<int> HeldBy;  // a serial port held by another program: its process id
};

// The serial ports first, in the order of the context's port source, judged
// by its port system, then the HID readers in the order of its HID backend.
// Logged in the context's log.
std::vector<ReaderPort> ListReaderPorts(const ReaderContext& context);

}  // namespace tavrel
