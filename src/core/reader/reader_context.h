// Everything a reader needs from the world around it, in one object passed
// in: where USB-HID readers are found, the pause before a HID interface is
// opened, how serial ports are found and judged, the clock and sleeper of the
// exchanges, the source of device events, and the diagnostic log. The
// programs' mains build it (the real system, or a simulated reader); tests
// build their own. Nothing below reaches for a world of its own.
#pragma once

#include <functional>
#include <memory>

#include "diag/log.h"
#include "link/device_node.h"
#include "link/device_watcher.h"
#include "link/hid_device.h"
#include "link/port_discovery.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"
#include "protocol/tick.h"

namespace tavrel {

struct ReaderContext {
  // Where USB-HID readers are found and opened; null: there is no USB-HID
  // (an open finds no HID devices).
  HidBackend* Hid = nullptr;
  // The pause before each HID interface is opened; empty: the link's own.
  UsbHidLink::OpenPause HidOpenPause;
  // How a serial port's node is looked at: who may open it, who holds it.
  PortSystem Ports;
  // Where the serial ports are listed from; empty: none are listed.
  SerialPortSource PortSource;
  // How an open serial port's bytes are read; empty: read(2).
  PortReadFunction SerialRead;
  // The exchanges' clock and sleeper; empty: the monotonic ones.
  TickSource Clock;
  Sleeper Sleep;
  // Makes the source that tells which devices came and went; empty: none,
  // and a lost reader is only looked for now and then.
  std::function<std::unique_ptr<DeviceWatcher>()> DeviceEvents;
  // Where the connection, its links and its exchanges log, and whoever works
  // with them; none given: the entries go nowhere.
  DiagnosticLog Log;
};

}  // namespace tavrel
