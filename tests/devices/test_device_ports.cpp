// tavrelctl ports on a desktop's devices: the adapters with their USB identity,
// the built-in port, the HID reader by its node, never the keyboard or the
// other vendor's device.
#include <algorithm>

#include "tests/devices/devices_test.h"

namespace tavrel {

namespace {

TEST_F(DevicesTest, PortsListsAdaptersAndTheHidReaderButNoOtherHidDevice) {
  LoadTestbed("desktop.testbed");
  const ChildResult run = Ctl({"ports"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The serial ports come in the system's order, which is the directory's.
  std::vector<std::string> lines = Lines(run.out);
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> expected = {
      "USB-HID:/dev/hidraw1\tQ350 Card Reader",
      "ttyS0\t",
      "ttyUSB0\tFT232R USB UART - A1B2C3D4",
      "ttyUSB1\tUSB-Serial Controller",
      "ttyUSB2\tCP2102 USB to UART Bridge Controller - 0001",
      "ttyUSB3\tUSB Serial",
  };
  EXPECT_EQ(lines, expected) << run.out << run.err;
}

}  // namespace

}  // namespace tavrel
