// A provisioning station: every reader that is plugged in is opened, its
// version read, the settings applied and read back, and one report given per
// reader. A reader is done once for as long as it stays plugged in; pulled
// out and plugged in again, it is done again. Readers are served side by
// side, each on a thread and a connection of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/device_watcher.h"
#include "link/hid_device.h"
#include "link/usb_hid.h"
#include "link/usb_identity.h"
#include "protocol/reader_version.h"
#include "reader/apply.h"
#include "reader/reader_context.h"

namespace tavrel {

struct StationReport {
  std::string Reader;                    // the name it was opened by: "ttyUSB0", "/tmp/q350", "USB-HID:/dev/hidraw2"
  std::optional<ReaderVersion> Version;  // as the reader gave it; empty when it was not had
  std::optional<UsbIdentity> Usb;        // of the reader's device node, when that is on USB
  ApplyOutcome Apply;                    // what the apply found and did; empty when it did not come to it
  std::string Failure;                   // why the reader failed, for the operator; empty when it passed
  std::chrono::system_clock::time_point Time;  // when it was done

  bool Passed() const { return Failure.empty(); }
};

struct StationSetup {
  WantedSettings Settings;
  // The readers to serve, by the names ReaderConnection::Open takes; "USB-HID"
  // alone stands for every Q350 reader on USB-HID. Empty: every serial port on
  // USB and every Q350 reader on USB-HID.
  std::vector<std::string> Ports;
  ReaderContext Reader;                    // what each reader's connection is made from
  // null: the one the context makes, else the system's (MakeDeviceWatcher)
  std::unique_ptr<DeviceWatcher> Watcher;
  std::function<std::vector<std::string>()> UsbSerialPorts;  // empty: FindUsbSerialPorts
  std::function<std::optional<UsbIdentity>(const std::string& devicePath)> Identity;  // empty: FindUsbIdentity
  // How often the readers present are looked for besides the watcher's events.
  int RescanIntervalMs = kDeviceRescanIntervalMs;
};

class Station {
 public:
  explicit Station(StationSetup setup);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  using ReportSink = std::function<void(const StationReport&)>;

  // Serves readers until `stop` returns true (it is asked at least every
  // tenth of a second), then waits for the readers under way, so that no
  // exchange is cut short. `report` is called once per reader as it is done,
  // from that reader's thread, never for two readers at once.
  void Run(const std::function<bool()>& stop, const ReportSink& report);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrel
