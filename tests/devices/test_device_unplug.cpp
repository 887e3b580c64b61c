// Readers pulled out as the kernel takes them away: during an exchange (the
// open handle fails, ENODEV on hidraw, a hang-up on the tty) and during
// monitor --follow (the udev "remove" arrives, or the rescan sees the node
// gone): the program says so within a second, neither hangs nor crashes, and
// goes on when the reader comes back, a HID reader on another node.
#include <chrono>
#include <ostream>
#include <thread>

#include "sim/sim_card.h"
#include "tests/devices/devices_test.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSampleTrack2 = "4111111111111111=29121010000000000000";
// A lost reader is to be told within this time of its removal.
constexpr int kNoticeMs = 1000;

int MillisecondsSince(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Waits until `done` holds; false after the deadline.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// How the program under test hears of devices: the rescan of the system's
// nodes, or udev's monitor (the program then runs in a mount namespace of its
// own whose /run says that a udev daemon runs).
enum class Watcher { Rescan, Udev };

std::string WatcherName(const testing::TestParamInfo<Watcher>& info) {
  return info.param == Watcher::Udev ? "Udev" : "Rescan";
}

void PrintTo(Watcher watcher, std::ostream* out) { *out << (watcher == Watcher::Udev ? "udev" : "rescan"); }

// When the other of two readers is away from the bus while the first is followed.
enum class OtherAway { Never, AtTheOpen, AtTheLoss };

class DeviceUnplug : public DevicesTest, public testing::WithParamInterface<Watcher> {
 protected:
  // tavrelctl with `args`, under the watcher of the test's parameter.
  std::unique_ptr<ChildProcess> StartCtl(const std::vector<std::string>& args) {
    if (GetParam() == Watcher::Rescan) return std::make_unique<ChildProcess>(ctlProgram, args);
    std::vector<std::string> wrapped = {
        getuid() == 0 ? "-m" : "-rm", "--propagation", "private", "sh", "-c",
        "mount -n -t tmpfs tmpfs /run && mkdir /run/udev && : > /run/udev/control && exec \"$0\" \"$@\"",
        ctlProgram};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>("/usr/bin/unshare", wrapped);
  }

  // monitor --follow of the first of two readers on `testbed`, named by its
  // path: while it is out, the other reader is not taken for it, and it is
  // known again when it comes back on another node (in the USB port it left
  // when `samePort`). The other reader may be away at the open or at the
  // loss, and come back on a USB port of its own.
  void FollowTheFirstOfTwoReaders(const std::string& testbed, bool samePort, OtherAway away = OtherAway::Never) {
    LoadTestbed(testbed);
    if (away == OtherAway::AtTheOpen) bed.Hid("hidraw1")->Unplug();
    const std::string port = "USB-HID:/dev/hidraw0";
    std::unique_ptr<ChildProcess> ctl =
        StartCtl({"monitor", "--follow", "--json", "--reveal", "--count", "2", "--port", port});
    ASSERT_TRUE(SwipeUntilShown(*ctl, [&] { bed.Hid("hidraw0")->Swipe(SampleCard()); }, kSampleTrack2))
        << ctl->Errors();
    if (away == OtherAway::AtTheOpen) {
      ASSERT_EQ(bed.ReplugHid("hidraw1", "hidraw3"), "");
    }
    if (away == OtherAway::AtTheLoss) bed.Hid("hidraw1")->Unplug();

    bed.Hid("hidraw0")->Unplug();
    EXPECT_TRUE(ctl->WaitForErrors(port + ": the reader was removed", 5000)) << ctl->Errors();
    if (away == OtherAway::AtTheLoss) {
      ASSERT_EQ(bed.ReplugHid("hidraw1", "hidraw3"), "");
    }
    const std::string other = away == OtherAway::Never ? "hidraw1" : "hidraw3";
    // Long enough for more than one look at what is there.
    EXPECT_FALSE(SwipeUntilShown(*ctl, [&] { bed.Hid(other)->Swipe(SampleCard()); }, kSampleTrack2, 2, 2500))
        << "the other reader was taken for the lost one: " << ctl->Errors();
    EXPECT_EQ(ctl->Errors().find("the reader is back"), std::string::npos) << ctl->Errors();

    ASSERT_EQ(bed.ReplugHid("hidraw0", "hidraw2", samePort), "");
    EXPECT_TRUE(ctl->WaitForErrors(port + ": the reader is back", 5000)) << ctl->Errors();
    EXPECT_TRUE(SwipeUntilShown(*ctl, [&] { bed.Hid("hidraw2")->Swipe(SampleCard()); }, kSampleTrack2, 2))
        << ctl->Errors();
    EXPECT_EQ(ctl->Finish(5000), 0) << ctl->Errors();
  }

  void SetUp() override {
    DevicesTest::SetUp();
    if (GetParam() == Watcher::Udev) {
      const ChildResult probe = RunChild("/usr/bin/unshare", {getuid() == 0 ? "-m" : "-rm", "true"}, {}, 5000);
      if (probe.status != 0) GTEST_SKIP() << "no mount namespace to be had here: " << probe.err;
    }
  }
};

TEST_P(DeviceUnplug, HidReaderPulledOutDuringAnExchange) {
  LoadTestbed("one-hid-reader.testbed");
  SimHidBackend& reader = *bed.Hid("hidraw0")->Reader();
  ReaderFaults slow;
  slow.replyDelayMs = 1500;
  reader.SetReaderFaults(slow);
  std::unique_ptr<ChildProcess> ctl = StartCtl({"version", "--port", "USB-HID"});
  ASSERT_TRUE(WaitUntil([&] { return !reader.ReceivedFrames().empty(); })) << ctl->Errors();

  const auto unplugged = Clock::now();
  bed.Hid("hidraw0")->Unplug();
  const std::optional<int> status = ctl->Finish(5000);
  EXPECT_LT(MillisecondsSince(unplugged), kNoticeMs);
  EXPECT_EQ(status, 1) << ctl->Errors();
  // The feature reports fail with ENODEV: the reader is gone, not silent.
  EXPECT_NE(ctl->Errors().find("USB-HID: version failed: the port is not open (did the reader go away?) (code -100)"),
            std::string::npos)
      << ctl->Errors();
}

TEST_P(DeviceUnplug, SerialAdapterPulledOutDuringAnExchange) {
  LoadTestbed("one-usb-serial.testbed");
  PtyReader& reader = *bed.Serial("ttyUSB0")->Reader();
  ReaderFaults slow;
  slow.replyDelayMs = 1500;
  reader.SetFaults(slow);
  std::unique_ptr<ChildProcess> ctl = StartCtl({"version", "--port", "ttyUSB0"});
  ASSERT_TRUE(WaitUntil([&] { return reader.ReceivedFrameCount() > 0; })) << ctl->Errors();

  const auto unplugged = Clock::now();
  bed.Serial("ttyUSB0")->Unplug();
  const std::optional<int> status = ctl->Finish(5000);
  EXPECT_LT(MillisecondsSince(unplugged), kNoticeMs);
  EXPECT_EQ(status, 1) << ctl->Errors();
  EXPECT_NE(ctl->Errors().find("ttyUSB0: version failed: the port is not open (did the reader go away?) (code -100)"),
            std::string::npos)
      << ctl->Errors();
}

TEST_P(DeviceUnplug, MonitorFollowsAHidReaderToItsNewNode) {
  LoadTestbed("one-hid-reader.testbed");
  std::unique_ptr<ChildProcess> ctl =
      StartCtl({"monitor", "--follow", "--json", "--reveal", "--count", "2", "--port", "USB-HID"});
  ASSERT_TRUE(SwipeUntilShown(*ctl, [&] { bed.Hid("hidraw0")->Swipe(SampleCard()); }, kSampleTrack2))
      << ctl->Errors();

  const auto unplugged = Clock::now();
  bed.Hid("hidraw0")->Unplug();
  EXPECT_TRUE(ctl->WaitForErrors("USB-HID: the reader was removed", 5000)) << ctl->Errors();
  EXPECT_LT(MillisecondsSince(unplugged), kNoticeMs);

  ASSERT_EQ(bed.ReplugHid("hidraw0", "hidraw1"), "");
  EXPECT_TRUE(ctl->WaitForErrors("USB-HID: the reader is back", 5000)) << ctl->Errors();
  EXPECT_TRUE(SwipeUntilShown(*ctl, [&] { bed.Hid("hidraw1")->Swipe(SampleCard()); }, kSampleTrack2, 2))
      << ctl->Errors();
  EXPECT_EQ(ctl->Finish(5000), 0) << ctl->Errors();
}

// A reader named by its path is followed as that reader: while it is out,
// another reader that is there is not taken for it, and it is known again by
// its serial number on the node it comes back on.
TEST_P(DeviceUnplug, MonitorOfAReaderNamedByItsPathWaitsForThatReaderAlone) {
  FollowTheFirstOfTwoReaders("two-hid-readers.testbed", false);
}

// Readers that share a serial number cannot be told apart by it: a reader
// named by its path is then known again by the USB port it was plugged into,
// and the other reader is not taken for it.
TEST_P(DeviceUnplug, MonitorOfAReaderWhoseSerialNumberAnotherSharesWaitsForItOnItsPort) {
  FollowTheFirstOfTwoReaders("two-hid-readers-one-serial.testbed", true);
}

// Either time the other reader is away is enough to know that the serial
// number is shared.
TEST_P(DeviceUnplug, MonitorOfAReaderWhoseSerialNumberAnotherAwayAtTheOpenSharesWaitsForItOnItsPort) {
  FollowTheFirstOfTwoReaders("two-hid-readers-one-serial.testbed", true, OtherAway::AtTheOpen);
}

TEST_P(DeviceUnplug, MonitorOfAReaderWhoseSerialNumberAnotherAwayAtTheLossSharesWaitsForItOnItsPort) {
  FollowTheFirstOfTwoReaders("two-hid-readers-one-serial.testbed", true, OtherAway::AtTheLoss);
}

TEST_P(DeviceUnplug, MonitorFollowsASerialAdapterBackToItsNode) {
  LoadTestbed("one-usb-serial.testbed");
  PtyReader& reader = *bed.Serial("ttyUSB0")->Reader();
  std::unique_ptr<ChildProcess> ctl =
      StartCtl({"monitor", "--follow", "--json", "--reveal", "--count", "2", "--port", "ttyUSB0"});
  ASSERT_TRUE(SwipeUntilShown(*ctl, [&] { reader.Swipe(SampleCard()); }, kSampleTrack2)) << ctl->Errors();

  const auto unplugged = Clock::now();
  bed.Serial("ttyUSB0")->Unplug();
  EXPECT_TRUE(ctl->WaitForErrors("ttyUSB0: the reader was removed", 5000)) << ctl->Errors();
  EXPECT_LT(MillisecondsSince(unplugged), kNoticeMs);

  ASSERT_EQ(bed.ReplugSerial("ttyUSB0"), "");
  EXPECT_TRUE(ctl->WaitForErrors("ttyUSB0: the reader is back", 5000)) << ctl->Errors();
  EXPECT_TRUE(SwipeUntilShown(*ctl, [&] { reader.Swipe(SampleCard()); }, kSampleTrack2, 2)) << ctl->Errors();
  EXPECT_EQ(ctl->Finish(5000), 0) << ctl->Errors();
}

INSTANTIATE_TEST_SUITE_P(Watchers, DeviceUnplug, testing::Values(Watcher::Rescan, Watcher::Udev), WatcherName);

}  // namespace

}  // namespace tavrel
