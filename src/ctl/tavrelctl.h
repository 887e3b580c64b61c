// tavrelctl: the reader from the command line. What the window does, without
// the window: scriptable, one line of result per reader, and an exit status
// that is 0 only when everything succeeded (1 when anything failed, 2 for a
// usage error). main() is a thin shell around RunTavrelctl, so that tests run
// the tool in-process.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "link/device_node.h"
#include "link/hid_device.h"
#include "link/port_discovery.h"
#include "protocol/exchange_control.h"

// Seams for tests; the program leaves them empty.
struct CtlHooks {
  // Called by `monitor` whenever it waits for the next swipe: once the reader
  // is open, and after each swipe it has shown.
  std::function<void()> monitorReady;
  // Where `ports` finds the system's serial ports, those it may not open
  // included; empty: the system's.
  SerialPortSource portSource;
  // How serial ports' nodes are looked at, for `ports` and for the words on
  // a port that cannot be opened; the default is this system.
  PortSystem portSystem;
  // Where USB-HID readers are found; null: the system's (hidapi).
  HidBackend* hidBackend = nullptr;
  // The pause before each HID interface is opened; empty: the real one.
  std::function<void(uint32_t milliseconds)> hidOpenPause;
  // Called with each reader connection's exchange control as the connection
  // is made, to put a clock and a sleeper of the test's on it; empty: none.
  std::function<void(ExchangeControl& control)> exchangeControl;
  // Where `monitor --simulate` takes the Enter presses that swipe the
  // simulated reader; empty: standard input.
  std::optional<int> swipeInput;
  // Called by `monitor --follow` once it has reported a lost reader and
  // begins to wait for its return.
  std::function<void()> monitorLost;
};

// Runs the tool on `args` (the arguments after the program name) and returns
// its exit status, or 128 + N when signal N stopped a command on readers (see
// StopSignals; monitor's Ctrl-C is its ordinary end). Results go to `out`,
// failures and usage errors to `err`. Opens a connection per reader and
// closes it again; logs to LogDirectory as it is set.
int RunTavrelctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const CtlHooks& hooks = {});
