// Nodes this user may not open, judged by the kernel: a hidraw node of mode
// 0600 owned by root (as the kernel leaves it without the udev rule), and a
// ttyUSB node of the dialout group, with tavrelctl run as another user.
// tavrelctl ports lists them all the same, with what grants access; opening
// one says the same.
#include <grp.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/devices/devices_test.h"

namespace tavrel {

namespace {

constexpr uid_t kNobody = 65534;

class DeviceAccess : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    // Root may open anything: only a program run as another user is refused.
    if (getuid() != 0) GTEST_SKIP() << "needs root, to run tavrelctl as another user";
    LoadTestbed("access.testbed");
    ASSERT_EQ(chmod(bed.Hid("hidraw0")->TerminalPath().c_str(), 0600), 0);
    ASSERT_EQ(chmod(bed.Hid("hidraw1")->TerminalPath().c_str(), 0666), 0);
    ASSERT_EQ(chown(bed.Serial("ttyUSB0")->TerminalPath().c_str(), 0, kDialout), 0);
    ASSERT_EQ(chmod(bed.Serial("ttyUSB0")->TerminalPath().c_str(), 0660), 0);
    ASSERT_EQ(chmod(bed.Serial("ttyUSB1")->TerminalPath().c_str(), 0666), 0);
    ASSERT_EQ(bed.OpenToEveryone(), "");
    ASSERT_EQ(chmod(files.c_str(), 0777), 0);
  }

  ChildResult CtlAsNobody(const std::vector<std::string>& args) {
    ChildOptions options;
    options.asUser = kNobody;
    options.env = {"XDG_STATE_HOME=" + files, "HOME=" + files};
    return Ctl(args, options);
  }

  static constexpr gid_t kDialout = 20;
};

TEST_F(DeviceAccess, PortsListsTheNodesClosedToTheUserWithWhatGrantsAccess) {
#if defined(__SANITIZE_ADDRESS__)
  // The listing names a refused node by realpath(), whose umockdev wrapper
  // copies a negative length for a node it serves from a pseudo terminal:
  // AddressSanitizer stops the program there (the plain build runs it).
  GTEST_SKIP() << "umockdev's realpath() wrapper is stopped by AddressSanitizer";
#endif
  // The serial port's explanation is read from its node's owner and mode,
  // which umockdev's stat() gives another user as zeros: the listing is
  // checked with the hidraw node closed and the serial node open; a closed
  // serial node is left to the next test, which opens it.
  ASSERT_EQ(chmod(bed.Serial("ttyUSB0")->TerminalPath().c_str(), 0666), 0);
  const ChildResult run = CtlAsNobody({"ports"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> expected = {
      "USB-HID:/dev/hidraw0\tQ350 Card Reader\tno access: no permission to open the Q350 reader at /dev/hidraw0: "
      "install a udev rule that grants access to it, e.g. in /etc/udev/rules.d/70-tavrel.rules: "
      "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1136\", ATTRS{idProduct}==\"3002\", MODE=\"0660\", "
      "GROUP=\"plugdev\", TAG+=\"uaccess\"; then run sudo udevadm control --reload, replug the reader, and make sure "
      "your user is in that group",
      "USB-HID:/dev/hidraw1\tQ350 Card Reader",
      "ttyUSB0\tFT232R USB UART - A1B2C3D4",
      "ttyUSB1\tCP2102 USB to UART Bridge Controller - 0001",
  };
  EXPECT_EQ(lines, expected) << run.out << run.err;
}

TEST_F(DeviceAccess, OpeningANodeClosedToTheUserSaysWhatGrantsAccess) {
  const ChildResult run = CtlAsNobody({"version", "--port", "/dev/hidraw0", "--port", "ttyUSB0", "--port", "hidraw1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "hidraw1: Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0\n") << run.err;
  EXPECT_NE(run.err.find("/dev/hidraw0: open failed: no permission to open the Q350 reader at /dev/hidraw0"),
            std::string::npos)
      << run.err;
  // The same words as the listing's for the node: its owner, group and mode,
  // and what grants access.
  EXPECT_NE(run.err.find("ttyUSB0: open failed: no permission to open /dev/ttyUSB0 (crw-rw---- root dialout): add "
                         "yourself to the dialout group and log in again (sudo usermod -aG dialout $USER)\n"),
            std::string::npos)
      << run.err;
}

// With the reader's udev rule in place its node belongs to a group: a user
// outside it is told to join that group, not to install the rule again.
TEST_F(DeviceAccess, OpeningAHidrawNodeOfAGroupTheUserIsNotInSaysToJoinIt) {
  const group* plugdev = getgrnam("plugdev");
  if (plugdev == nullptr) GTEST_SKIP() << "no plugdev group here";
  ASSERT_EQ(chown(bed.Hid("hidraw0")->TerminalPath().c_str(), 0, plugdev->gr_gid), 0);
  ASSERT_EQ(chmod(bed.Hid("hidraw0")->TerminalPath().c_str(), 0660), 0);
  const ChildResult run = CtlAsNobody({"version", "--port", "/dev/hidraw0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "/dev/hidraw0: open failed: no permission to open /dev/hidraw0 (crw-rw---- root plugdev): add yourself "
            "to the plugdev group and log in again (sudo usermod -aG plugdev $USER)\n");
}

}  // namespace

}  // namespace tavrel
