#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/device_scan.h"
#include "link/port_discovery.h"
#include "link/udev_watcher.h"
#include "sim/pty_reader.h"
#include "tests/support/core_fixture.h"
#include "tests/sim/serial_end.h"
#include "tests/support/fake_device_watcher.h"

namespace tavrel {

// Events print as words in failures.
void PrintTo(const DeviceEvent& event, std::ostream* out) {
  *out << (event.Change == DeviceChange::Added ? "added " : "removed ")
       << (event.Subsystem == DeviceSubsystem::Tty ? "tty " : "hidraw ") << event.DevicePath;
}

namespace {

constexpr auto kAdded = DeviceChange::Added;
constexpr auto kRemoved = DeviceChange::Removed;
constexpr auto kTty = DeviceSubsystem::Tty;
constexpr auto kHidraw = DeviceSubsystem::Hidraw;

using Events = std::vector<DeviceEvent>;

class DeviceWatcherTest : public CoreFixture {
 protected:
  void MakeFile(const std::string& name, const std::string& text = "") {
    const std::filesystem::path path = TempPath(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
};

TEST_F(DeviceWatcherTest, RescanTellsWhatCameAndWentBetweenTwoScans) {
  const DeviceNode usb{kTty, "/dev/ttyUSB0"};
  const DeviceNode acm{kTty, "/dev/ttyACM0"};
  const DeviceNode hid{kHidraw, "/dev/hidraw1"};
  struct Step {
    std::vector<DeviceNode> scan;
    Events expected;
  };
  const Step steps[] = {
      {{usb}, {}},
      {{usb, hid}, {{kAdded, kHidraw, "/dev/hidraw1"}}},
      {{acm}, {{kRemoved, kTty, "/dev/ttyUSB0"}, {kRemoved, kHidraw, "/dev/hidraw1"}, {kAdded, kTty, "/dev/ttyACM0"}}},
      {{acm}, {}},
      {{}, {{kRemoved, kTty, "/dev/ttyACM0"}}},
  };
  std::vector<DeviceNode> scan = {usb};  // present when the watcher is made: no event
  RescanWatcher watcher([&] { return scan; });
  EXPECT_EQ(watcher.Descriptor(), -1);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    scan = steps[i].scan;
    EXPECT_EQ(watcher.Poll(), steps[i].expected);
  }
}

TEST_F(DeviceWatcherTest, TheScanTakesPortsWithHardwareAndHidrawNodesThatExist) {
  for (const std::string tty : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0"}) MakeFile("sys/tty/" + tty + "/device/driver");
  MakeFile("sys/tty/ttyS0/type", "4\n");
  MakeFile("sys/tty/ttyS1/type", "0\n");  // registered, but no UART behind it
  MakeFile("sys/tty/tty0/dev");           // a console: no driver
  MakeFile("sys/hidraw/hidraw0/dev");
  MakeFile("sys/hidraw/hidraw3/dev");
  for (const std::string node : {"ttyS0", "ttyS1", "ttyUSB0", "tty0", "hidraw0"}) MakeFile("dev/" + node);

  const std::string dev = TempPath("dev");
  const std::vector<DeviceNode> expected = {
      {kTty, dev + "/ttyS0"}, {kTty, dev + "/ttyUSB0"}, {kHidraw, dev + "/hidraw0"}};
  EXPECT_EQ(ScanDeviceNodes({TempPath("sys"), dev}), expected);
}

// A USB adapter is described by its product string and serial number, read
// from the USB device's folder above the port; other ports by their name.
TEST_F(DeviceWatcherTest, TheScanDescribesUsbAdaptersByTheirProduct) {
  const std::string usb = "devices/pci0000:00/usb1/1-1";
  for (const std::string attribute : {"busnum", "devnum", "idVendor", "idProduct"}) MakeFile(usb + "/" + attribute, "1\n");
  MakeFile(usb + "/product", "FT232R USB UART\n");
  MakeFile(usb + "/serial", "A12345\n");
  MakeFile(usb + "/1-1:1.0/ttyUSB0/driver");
  MakeFile(usb + "/1-1:1.0/ttyUSB0/tty/ttyUSB0/dev");
  const std::string acm = "devices/pci0000:00/usb1/1-2";
  for (const std::string attribute : {"busnum", "devnum", "idVendor", "idProduct"}) MakeFile(acm + "/" + attribute, "2\n");
  MakeFile(acm + "/1-2:1.0/driver");
  MakeFile(acm + "/1-2:1.0/tty/ttyACM0/dev");
  MakeFile("devices/platform/serial8250/tty/ttyS0/type", "4\n");
  MakeFile("devices/platform/serial8250/driver");
  std::filesystem::create_directories(TempPath("sys/tty"));
  const auto link = [&](const std::string& name, const std::string& target, const std::string& device) {
    std::filesystem::create_directory_symlink(TempPath(target), TempPath("sys/tty/" + name));
    std::filesystem::create_directory_symlink(TempPath(device), TempPath(target + "/device"));
  };
  link("ttyUSB0", usb + "/1-1:1.0/ttyUSB0/tty/ttyUSB0", usb + "/1-1:1.0/ttyUSB0");
  link("ttyACM0", acm + "/1-2:1.0/tty/ttyACM0", acm + "/1-2:1.0");
  link("ttyS0", "devices/platform/serial8250/tty/ttyS0", "devices/platform/serial8250");
  for (const std::string node : {"ttyUSB0", "ttyACM0", "ttyS0"}) MakeFile("dev/" + node);

  const std::string dev = TempPath("dev");
  const std::optional<std::vector<SerialPortEntry>> ports = EnumerateSerialPorts({TempPath("sys"), dev});
  ASSERT_TRUE(ports);
  std::vector<std::string> found;
  for (const SerialPortEntry& port : *ports) found.push_back(port.Name + "|" + port.Description);
  // A product without a string of its own is named by its port.
  EXPECT_EQ(found, (std::vector<std::string>{dev + "/ttyACM0|ttyACM0", dev + "/ttyS0|ttyS0",
                                             dev + "/ttyUSB0|FT232R USB UART - A12345"}));
}

// A symbolic link to the simulated reader's serial end, as tavrel-sim --link
// keeps it, watched while the reader is unplugged and plugged in again.
TEST_F(DeviceWatcherTest, AWatchedLinkFollowsItsDevice) {
  const std::string link = TempPath("q350");
  PtyReader reader({}, link);
  ASSERT_TRUE(reader.Start());
  RescanWatcher watcher([] { return std::vector<DeviceNode>{}; });
  const Events removed = {{kRemoved, kTty, link}};
  const Events added = {{kAdded, kTty, link}};

  watcher.Watch(link);
  EXPECT_EQ(watcher.Poll(), added) << "present when watched";
  EXPECT_EQ(watcher.Poll(), Events{});
  reader.Vanish();
  EXPECT_EQ(watcher.Poll(), removed);
  EXPECT_EQ(watcher.Poll(), Events{});
  ASSERT_TRUE(reader.Replug());
  EXPECT_EQ(watcher.Poll(), added);
  {
    // Swapped between two polls while the port was held open: the held pseudo
    // terminal keeps its number, so the new one is another node.
    SerialEnd held(link);
    ASSERT_TRUE(held.IsOpen());
    ASSERT_TRUE(reader.Replug());
    EXPECT_EQ(watcher.Poll(), (Events{removed[0], added[0]}));
  }
  watcher.Unwatch(link);
  reader.Vanish();
  EXPECT_EQ(watcher.Poll(), Events{});
}

TEST_F(DeviceWatcherTest, AWatchedPathIsToldOnceAndByTheKindOfItsNode) {
  // A path absent when it is watched, leading to a hidraw node once it exists,
  // and a path that the scan reports as well.
  const std::string link = TempPath("reader");
  const std::string scanned = TempPath("ttyUSB3");
  std::vector<DeviceNode> scan;
  RescanWatcher watcher([&] { return scan; });
  watcher.Watch(link);
  watcher.Watch(scanned);

  MakeFile("hidraw7");
  ASSERT_EQ(symlink(TempPath("hidraw7").c_str(), link.c_str()), 0);
  MakeFile("ttyUSB3");
  scan = {{kTty, scanned}};
  EXPECT_EQ(watcher.Poll(), (Events{{kAdded, kTty, scanned}, {kAdded, kHidraw, link}}));

  std::filesystem::remove(TempPath("hidraw7"));  // the link dangles: the device is gone
  EXPECT_EQ(watcher.Poll(), (Events{{kRemoved, kHidraw, link}}));
}

TEST_F(DeviceWatcherTest, TheFakeGivesWhatTheTestPushesOnceAndWakesItsDescriptor) {
  FakeDeviceWatcher watcher;
  const auto readable = [&] {
    pollfd wait{watcher.Descriptor(), POLLIN, 0};
    return poll(&wait, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  watcher.Push(kRemoved, kTty, "/dev/ttyUSB0");
  watcher.Push(kAdded, kHidraw, "/dev/hidraw2");
  EXPECT_TRUE(readable());
  EXPECT_EQ(watcher.Poll(), (Events{{kRemoved, kTty, "/dev/ttyUSB0"}, {kAdded, kHidraw, "/dev/hidraw2"}}));
  EXPECT_FALSE(readable());
  EXPECT_EQ(watcher.Poll(), Events{});
}

TEST_F(DeviceWatcherTest, UdevIsChosenOnlyWhereItsDaemonRuns) {
  EXPECT_FALSE(UdevDaemonRunning(TempPath("control")));
  MakeFile("control");
  EXPECT_TRUE(UdevDaemonRunning(TempPath("control")));

  const std::unique_ptr<DeviceWatcher> rescan = MakeDeviceWatcher(false);
  EXPECT_STREQ(rescan->Source(), "rescan");
  EXPECT_EQ(rescan->Descriptor(), -1);

  // The monitor can be had without the daemon (it then hears nothing) where
  // the system lets us open its netlink socket.
  const std::unique_ptr<DeviceWatcher> udev = MakeDeviceWatcher(true);
  if (std::string(udev->Source()) == "rescan") GTEST_SKIP() << "no udev monitor here: the rescan was chosen";
  ASSERT_STREQ(udev->Source(), "udev");
  EXPECT_GE(udev->Descriptor(), 0);
  EXPECT_EQ(udev->Poll(), Events{});
}

TEST_F(DeviceWatcherTest, UdevMessagesBecomeEventsForNodesOfBothSubsystems) {
  struct Case {
    const char* action;
    const char* subsystem;
    const char* devnode;
    std::optional<DeviceEvent> expected;
  };
  const Case cases[] = {
      {"add", "tty", "/dev/ttyUSB0", DeviceEvent{kAdded, kTty, "/dev/ttyUSB0"}},
      {"remove", "hidraw", "/dev/hidraw1", DeviceEvent{kRemoved, kHidraw, "/dev/hidraw1"}},
      {"change", "tty", "/dev/ttyUSB0", std::nullopt},
      {"bind", "hidraw", "/dev/hidraw1", std::nullopt},
      {"add", "usb", "/dev/bus/usb/001/004", std::nullopt},
      {"add", "tty", nullptr, std::nullopt},
      {"add", "tty", "", std::nullopt},
      {nullptr, "tty", "/dev/ttyS0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action ? c.action : "(null)") + " " + c.subsystem);
    EXPECT_EQ(EventFromUdev(c.action, c.subsystem, c.devnode), c.expected);
  }
}

}  // namespace

}  // namespace tavrel
