// The rescan source of the device watcher: the serial and hidraw nodes present
// now, read from sysfs without opening any port (opening a serial port would
// raise its modem lines and fail on ports that are busy or closed to us), and
// the difference between two such scans.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "link/device_watcher.h"

namespace tavrel {

struct DeviceNode {
  DeviceSubsystem Subsystem = DeviceSubsystem::Tty;
  std::string DevicePath;

  auto operator<=>(const DeviceNode&) const = default;
};

// Where the scan looks: the sysfs classes and the device directory.
struct DeviceTree {
  std::string SysClass = "/sys/class";
  std::string Dev = "/dev";
};

// One serial port found in sysfs: its node and what the system calls it, a
// USB adapter's product string ("FT232R USB UART", with " - " and its serial
// number when it has one) or else the port's own name ("ttyS0").
struct SerialPortNode {
  std::string DevicePath;
  std::string Description;
};

// The serial ports, those with a driver behind them or else no virtual
// terminal (a serial port whose sysfs "type" reads 0 has no hardware and is
// left out; consoles and pseudo terminals are virtual), whose node exists in
// the device directory, sorted by node. Nothing is opened.
std::vector<SerialPortNode> ScanSerialPorts(const DeviceTree& tree = {});

// The nodes of those serial ports and of every hidraw device whose node
// exists in the device directory, sorted.
std::vector<DeviceNode> ScanDeviceNodes(const DeviceTree& tree = {});

using DeviceScan = std::function<std::vector<DeviceNode>()>;

// Runs the scan on each Poll() and tells the difference from the last one.
class RescanWatcher : public DeviceWatcher {
 public:
  explicit RescanWatcher(DeviceScan scan = [] { return ScanDeviceNodes(); });

  const char* Source() const override { return "rescan"; }
  int Descriptor() const override { return -1; }

 protected:
  std::vector<DeviceEvent> PollSource() override;

 private:
  DeviceScan scan_;
  std::set<DeviceNode> present_;
};

}  // namespace tavrel
