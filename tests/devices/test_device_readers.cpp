// The operations an operator runs, with the real programs over the real links:
// version, read, write with its read-back, and defaults over USB-HID and over
// each kind of USB-serial adapter; two HID readers each addressed by its node;
// several readers at once; a port with nothing behind it; swipes.
#include <cstring>

#include "sim/sim_card.h"
#include "tests/devices/devices_test.h"
#include "tests/support/test_util.h"

namespace tavrel {

namespace {

constexpr const char* kVersionLine = "Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0";
// Track 2 of the sample card, as monitor --json --reveal shows it.
constexpr const char* kSampleTrack2 = "4111111111111111=29121010000000000000";

// A record that differs from the defaults in its prefix.
WorkParam MarkedRecord(char mark) {
  WorkParam record = DefaultWorkParam();
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  bytes[kWorkParamSize - 1] ^= static_cast<uint8_t>(mark);
  return record;
}

std::string WriteRecordFile(const std::string& path, const WorkParam& record) {
  const std::vector<uint8_t> bytes = RecordBytes(record);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

using DeviceReaders = DevicesTest;

TEST_F(DeviceReaders, EveryOperationOverUsbHid) {
  LoadTestbed("one-hid-reader.testbed");
  SimHidBackend& reader = *bed.Hid("hidraw0")->Reader();

  for (const char* port : {"USB-HID", "USB-HID:/dev/hidraw0"}) {
    const ChildResult version = Ctl({"version", "--port", port});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string(port) + ": " + kVersionLine + "\n") << version.err;
  }

  reader.SetRecord(MarkedRecord('r'));
  const ChildResult read = Ctl({"read", "--port", "USB-HID:/dev/hidraw0", "-o", files + "/read.cfg"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(FileBytes(files + "/read.cfg"), RecordBytes(MarkedRecord('r')));

  const ChildResult write =
      Ctl({"write", WriteRecordFile(files + "/w.cfg", MarkedRecord('w')), "--port", "USB-HID:/dev/hidraw0"});
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(write.out, "USB-HID:/dev/hidraw0: written and verified\n") << write.err;
  EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(MarkedRecord('w')));

  const ChildResult defaults = Ctl({"defaults", "--port", "USB-HID", "-o", files + "/defaults.cfg"});
  EXPECT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(DefaultWorkParam()));
  EXPECT_EQ(FileBytes(files + "/defaults.cfg"), RecordBytes(DefaultWorkParam()));
}

TEST_F(DeviceReaders, EveryOperationOverEachKindOfUsbSerialAdapterAtOnce) {
  LoadTestbed("desktop.testbed");
  const std::vector<std::string> ports = {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"};
  std::vector<std::string> portArgs;
  for (const std::string& port : ports) portArgs.insert(portArgs.end(), {"--port", port});

  std::vector<std::string> args = {"version"};
  args.insert(args.end(), portArgs.begin(), portArgs.end());
  const ChildResult version = Ctl(args);
  EXPECT_EQ(version.status, 0) << version.err;
  std::string expected;
  for (const std::string& port : ports) expected += port + ": " + kVersionLine + "\n";
  EXPECT_EQ(version.out, expected) << version.err;

  args = {"write", WriteRecordFile(files + "/w.cfg", MarkedRecord('s'))};
  args.insert(args.end(), portArgs.begin(), portArgs.end());
  const ChildResult write = Ctl(args);
  EXPECT_EQ(write.status, 0) << write.err;
  for (const std::string& port : ports) {
    EXPECT_EQ(RecordBytes(bed.Serial(port)->Reader()->Record()), RecordBytes(MarkedRecord('s'))) << port;
  }

  args = {"read", "-o", files + "/{reader}.cfg"};
  args.insert(args.end(), portArgs.begin(), portArgs.end());
  bed.Serial("ttyUSB2")->Reader()->SetRecord(MarkedRecord('2'));
  const ChildResult read = Ctl(args);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(FileBytes(files + "/ttyUSB2.cfg"), RecordBytes(MarkedRecord('2')));
  EXPECT_EQ(FileBytes(files + "/ttyUSB3.cfg"), RecordBytes(MarkedRecord('s')));

  const ChildResult defaults = Ctl({"defaults", "--port", "ttyUSB3"});
  EXPECT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_EQ(RecordBytes(bed.Serial("ttyUSB3")->Reader()->Record()), RecordBytes(DefaultWorkParam()));
}

TEST_F(DeviceReaders, TwoHidReadersEachReachedByItsNode) {
  LoadTestbed("two-hid-readers.testbed");
  SimHidBackend& first = *bed.Hid("hidraw0")->Reader();
  SimHidBackend& second = *bed.Hid("hidraw1")->Reader();
  first.SetRecord(MarkedRecord('0'));
  second.SetRecord(MarkedRecord('1'));

  // By the node's path as a Linux user types it, as tavrelctl ports lists it,
  // and through a link of the user's own.
  const std::string link = files + "/second-reader";
  ASSERT_EQ(symlink("/dev/hidraw1", link.c_str()), 0);
  const ChildResult read =
      Ctl({"read", "-o", files + "/{reader}.cfg", "--port", "/dev/hidraw1", "--port", "USB-HID:/dev/hidraw0"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(FileBytes(files + "/USB-HID__dev_hidraw0.cfg"), RecordBytes(MarkedRecord('0')));
  EXPECT_EQ(FileBytes(files + "/_dev_hidraw1.cfg"), RecordBytes(MarkedRecord('1')));
  // One reader named twice at once would be two connections to one device
  // (hidraw has no exclusive open): the link is taken in a run of its own.
  const ChildResult byLink = Ctl({"read", "-o", files + "/link.cfg", "--port", link});
  EXPECT_EQ(byLink.status, 0) << byLink.err;
  EXPECT_EQ(FileBytes(files + "/link.cfg"), RecordBytes(MarkedRecord('1')));

  const ChildResult write = Ctl({"write", WriteRecordFile(files + "/w.cfg", MarkedRecord('w')), "--port", "hidraw1"});
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(write.out, "hidraw1: written and verified\n") << write.err;
  EXPECT_EQ(RecordBytes(first.Record()), RecordBytes(MarkedRecord('0')));
  EXPECT_EQ(RecordBytes(second.Record()), RecordBytes(MarkedRecord('w')));
}

TEST_F(DeviceReaders, AHidrawNodeThatIsNoReaderSaysSo) {
  LoadTestbed("desktop.testbed");
  const ChildResult version = Ctl({"version", "--port", "/dev/hidraw0", "--port", "/dev/hidraw2"});
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.out, "");
  EXPECT_EQ(version.err,
            "/dev/hidraw0: open failed: /dev/hidraw0 is not a Q350 reader: it is the HID device 046d:c31c (code -1)\n"
            "/dev/hidraw2: open failed: /dev/hidraw2 is not a Q350 reader: it is the HID device 046d:c52b (code -1)\n");
}

TEST_F(DeviceReaders, ABuiltInPortWithNothingBehindItGivesNoReply) {
  LoadTestbed("desktop.testbed");
  const ChildResult version = Ctl({"version", "--port", "ttyS0", "--port", "ttyUSB0"});
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.out, std::string("ttyUSB0: ") + kVersionLine + "\n");
  EXPECT_NE(version.err.find("ttyS0: version failed: no reply in time (code -101)"), std::string::npos)
      << version.err;
}

TEST_F(DeviceReaders, ASwipeReachesMonitorOverBothLinks) {
  LoadTestbed("desktop.testbed");
  ChildProcess hid(ctlProgram, {"monitor", "--json", "--reveal", "--count", "1", "--port", "USB-HID"});
  EXPECT_TRUE(SwipeUntilShown(hid, [&] { bed.Hid("hidraw1")->Swipe(SampleCard()); }, kSampleTrack2))
      << hid.Output() << hid.Errors();
  EXPECT_EQ(hid.Finish(5000), 0) << hid.Errors();
  EXPECT_NE(hid.Output().find("\"reader\":\"USB-HID\""), std::string::npos) << hid.Output();
  EXPECT_NE(hid.Output().find("B4111111111111111^TAVREL/DEMO^29121010000000000000"), std::string::npos)
      << hid.Output();

  ChildProcess serial(ctlProgram, {"monitor", "--json", "--reveal", "--count", "1", "--port", "ttyUSB1"});
  EXPECT_TRUE(SwipeUntilShown(serial, [&] { bed.Serial("ttyUSB1")->Reader()->Swipe(SampleCard()); }, kSampleTrack2))
      << serial.Output() << serial.Errors();
  EXPECT_EQ(serial.Finish(5000), 0) << serial.Errors();
  EXPECT_NE(serial.Output().find("\"reader\":\"ttyUSB1\""), std::string::npos) << serial.Output();
}

}  // namespace

}  // namespace tavrel
