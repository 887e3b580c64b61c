// The USB identity of a device node, read from a sysfs tree laid out as the
// kernel lays it out: a USB-serial adapter, a HID reader, a built-in port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "link/usb_identity.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

namespace fs = std::filesystem;
using UsbIdentityTest = CoreFixture;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A class entry's "device" link to the device's folder, with a driver.
void AddClassEntry(const fs::path& root, const std::string& subsystem, const std::string& name,
                   const fs::path& device) {
  fs::create_directories(device / "driver");
  const fs::path entry = root / "sys/class" / subsystem / name;
  fs::create_directories(entry);
  fs::create_directory_symlink(fs::relative(device, entry), entry / "device");
  WriteFile(root / "dev" / name, "");
}

TEST_F(UsbIdentityTest, NodesOnUsbAndElsewhere) {
  const fs::path root = TempPath("tree");
  const fs::path usb = root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
  WriteFile(usb / "1-1.2/idVendor", "0403\n");
  WriteFile(usb / "1-1.2/idProduct", "6001\n");
  WriteFile(usb / "1-1.2/serial", "A10K3XQ\n");
  AddClassEntry(root, "tty", "ttyUSB0", usb / "1-1.2/1-1.2:1.0/ttyUSB0");
  WriteFile(usb / "1-1.3/idVendor", "1136\n");
  WriteFile(usb / "1-1.3/idProduct", "3002\n");
  AddClassEntry(root, "hidraw", "hidraw2", usb / "1-1.3/1-1.3:1.0/0003:1136:3002.0001");
  AddClassEntry(root, "tty", "ttyS0", root / "sys/devices/platform/serial8250");

  const DeviceTree tree{(root / "sys/class").string(), (root / "dev").string()};
  struct Case {
    const char* node;
    std::optional<UsbIdentity> identity;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", UsbIdentity{"0403", "6001", "A10K3XQ", "1-1.2"}},
      {"/dev/hidraw2", UsbIdentity{"1136", "3002", "", "1-1.3"}},  // a device without a serial number
      {"/dev/ttyS0", std::nullopt},
      {"/dev/pts/3", std::nullopt},
      {"sim-hid:reader", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(FindUsbIdentity(c.node, tree), c.identity);
  }
  EXPECT_EQ(FindUsbSerialPorts(tree), std::vector<std::string>{"ttyUSB0"});
}

// One device is known by its serial number wherever it is plugged in; one
// without a serial number only by its port.
TEST(UsbIdentity, SameDeviceBySerialNumberElseByPort) {
  const UsbIdentity reader{"1136", "3002", "Q350-0001", "1-1.2"};
  const UsbIdentity unnumbered{"1136", "3002", "", "1-1.2"};
  struct Case {
    const char* what;
    UsbIdentity a, b;
    bool same;
  };
  const Case cases[] = {
      {"moved to another port", reader, {"1136", "3002", "Q350-0001", "1-4"}, true},
      {"another reader on its port", reader, {"1136", "3002", "Q350-0002", "1-1.2"}, false},
      {"another product", reader, {"1136", "3003", "Q350-0001", "1-1.2"}, false},
      {"no serial number, same port", unnumbered, {"1136", "3002", "", "1-1.2"}, true},
      {"no serial number, another port", unnumbered, {"1136", "3002", "", "1-4"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SameUsbDevice(c.a, c.b), c.same);
  }
}

}  // namespace

}  // namespace tavrel
