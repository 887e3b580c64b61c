// The USB-HID link against the simulated reader: the walk that finds it, frames
// in feature reports, the waits and their codes, and the non-blocking input read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "link/hidapi_backend.h"
#include "link/usb_hid.h"
#include "protocol/exchange.h"
#include "protocol/exchange_control.h"
#include "protocol/frame.h"
#include "protocol/tick.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_hid_report.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace tavrel {

namespace {

// A clock that moves on 10 ms every time it is read.
uint32_t fakeNow = 0;
uint32_t FakeTick() { return fakeNow += 10; }

// The data of a command frame of exactly `size` bytes.
std::vector<uint8_t> DataForFrameOfSize(size_t size) {
  std::vector<uint8_t> data(size - 6);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x40 + i % 64);
  return data;
}

// A command frame of exactly `size` bytes, as Transfer() sends it.
std::vector<uint8_t> FrameOfSize(size_t size) {
  CommandFrame frame{};
  const size_t built = BuildCommandFrame(CMD_WRITE_WORKPARAM, DataForFrameOfSize(size), frame);
  return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(built)};
}

class UsbHidTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    fakeNow = 0;
    control_.SetLog(Log());  // the exchanges gather their entries, as a connection's do
  }

  UsbHidLink& UseReader(SimHidOptions options = {}, SimHidFaults faults = {}) {
    link_.reset();
    sim_ = std::make_unique<SimHidBackend>(options);
    sim_->SetHidFaults(faults);
    link_ = std::make_unique<UsbHidLink>(*sim_, Log());
    link_->SetOpenPause([this](uint32_t milliseconds) { pauses_.push_back(milliseconds); });
    return *link_;
  }

  SimHidBackend& OpenReader(size_t featureReportLength = 257, SimHidFaults faults = {}) {
    UseReader({featureReportLength, true}, faults);
    opened_ = link_->OpenHidPort();
    EXPECT_EQ(opened_.Result, HidOpenResult::Opened);
    EXPECT_TRUE(link_->IsOpen());
    return *sim_;
  }

  // Sends a command frame of `frameSize` bytes over the link and waits up to
  // `limit` for the reply (0: sends only).
  ExchangeResult Transfer(size_t frameSize, uint32_t limit) {
    return SendCommand(link_.get(), control_, CMD_WRITE_WORKPARAM, DataForFrameOfSize(frameSize), limit);
  }

  std::vector<uint32_t> pauses_;
  ExchangeControl control_;
  std::unique_ptr<SimHidBackend> sim_;
  std::unique_ptr<UsbHidLink> link_;
  HidOpenOutcome opened_;  // of the last OpenReader
};

TEST_F(UsbHidTest, OpenFindsTheReaderBehindAnotherInterface) {
  OpenReader(65);
  const UsbHidLink& link = *link_;
  EXPECT_EQ(opened_.LastAttributes.VendorID, 0x1136);
  ASSERT_NE(link.ReportModel(), nullptr);
  EXPECT_EQ(link.ReportModel()->Summary().FeatureReportLength, 65);
  EXPECT_EQ(link.ReportModel()->Summary().InputReportLength, kCardReportLength);
  EXPECT_EQ(link.DevicePath(), kSimReaderPath);
  // One pause before each interface examined: the keyboard, then the reader.
  EXPECT_EQ(pauses_, (std::vector<uint32_t>{50, 50}));
  const std::string log = ReadLog();
  EXPECT_NE(log.find("Button.Feature ReportID = 1,UsagePage = FF00,Usage = 0001,Collection = 0000\n"),
            std::string::npos);
  // The keyboard is closed to us too, but only the reader's refusal is worth a word.
  EXPECT_EQ(log.find("Cannot open"), std::string::npos);
  EXPECT_TRUE(opened_.RefusedReaderPath.empty());
  EXPECT_EQ(opened_.TakenOpenError, 0);
}

TEST_F(UsbHidTest, OpenRefusesWhatIsNotTheReader) {
  struct Case {
    const char* name;
    SimHidFaults faults;
    bool withKeyboard;
    HidOpenResult result;
    size_t featureReportLength = 257;
  };
  SimHidFaults wrongVendor, wrongVersion, featureId2, unplugged;
  wrongVendor.attributes = HidAttributes{0x1137, 0x3002, 0x0100};
  wrongVersion.attributes = HidAttributes{0x1136, 0x3002, 0x0101};
  featureId2.featureReportId = 2;
  unplugged.unplugged = true;
  const Case cases[] = {
      {"wrong vendor", wrongVendor, true, HidOpenResult::NotFound},
      {"wrong version", wrongVersion, true, HidOpenResult::NotFound},
      // The IDs matched, so the open counts as done, yet no device is held.
      {"feature report ID 2", featureId2, true, HidOpenResult::Opened},
      // Nor is a reader taken whose feature reports could carry no frame byte.
      {"no feature report", {}, true, HidOpenResult::Opened, 0},
      {"feature report of its ID byte alone", {}, true, HidOpenResult::Opened, 1},
      {"only a keyboard", unplugged, true, HidOpenResult::NotFound},
      {"no interface at all", unplugged, false, HidOpenResult::NoInterfaces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbHidLink& link = UseReader({c.featureReportLength, c.withKeyboard}, c.faults);
    EXPECT_EQ(link.OpenHidPort().Result, c.result);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.ReportModel(), nullptr);
    EXPECT_TRUE(link.DevicePath().empty());
    // A reader refused after its IDs matched answers no command.
    EXPECT_EQ(Transfer(6, 200).Code, ERR_PORT_NOT_OPEN);
    EXPECT_TRUE(sim_->ReceivedFeatureReports().empty());
  }
}

TEST_F(UsbHidTest, OpenOfOnePathLooksAtNoOther) {
  UsbHidLink& link = UseReader();
  const HidOpenOutcome keyboard = link.OpenHidPort(kSimKeyboardPath);
  EXPECT_EQ(keyboard.Result, HidOpenResult::NotFound);
  // The keyboard's IDs are what the caller names it by.
  EXPECT_NE(keyboard.LastAttributes.VendorID, 0);
  EXPECT_EQ(pauses_.size(), 1u);
  const HidOpenOutcome elsewhere = link.OpenHidPort("sim-hid:elsewhere");
  EXPECT_EQ(elsewhere.Result, HidOpenResult::NotFound);
  EXPECT_EQ(elsewhere.LastAttributes.VendorID, 0);
  EXPECT_EQ(pauses_.size(), 1u);
  EXPECT_EQ(link.OpenHidPort(kSimReaderPath).Result, HidOpenResult::Opened);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.DevicePath(), kSimReaderPath);
}

TEST_F(UsbHidTest, ReaderOpenedWithoutRightsIsNamedAndItsReadsFail) {
  SimHidFaults faults;
  faults.attributesOnly = true;
  OpenReader(257, faults);
  EXPECT_NE(ReadLog().find("Cannot open sim-hid:reader: permission denied. Install the udev rule for vendor "
                           "1136, product 3002 (see README)"),
            std::string::npos);
  EXPECT_EQ(opened_.RefusedReaderPath, kSimReaderPath);
  EXPECT_EQ(opened_.TakenOpenError, EACCES);
  uint8_t buffer[1024];
  const HidInputRead read = link_->ReadInputReport(buffer);
  EXPECT_EQ(read.State, HidInputState::Failed);
  EXPECT_EQ(read.Why, "Maybe the device was unplugged.");
  EXPECT_FALSE(link_->IsOpen());
}

TEST_F(UsbHidTest, InputReadIsPendingUntilAReportArrives) {
  SimHidBackend& sim = OpenReader();
  UsbHidLink& link = *link_;
  uint8_t buffer[1024] = {};
  for (int look = 0; look < 2; ++look) {
    const HidInputRead read = link.ReadInputReport(buffer);
    EXPECT_EQ(read.State, HidInputState::Pending);
    EXPECT_TRUE(read.Why.empty());
  }

  sim.Swipe(SimCard{});
  const HidInputRead read = link.ReadInputReport(buffer);
  EXPECT_EQ(read.State, HidInputState::Received);
  EXPECT_EQ(read.Length, 394u);
  EXPECT_EQ(buffer[0], kCardReportId);

  // Closing forgets the pending read; the next open starts without one, so
  // that its failed read is not told as one that was pending.
  EXPECT_EQ(link.ReadInputReport(buffer).State, HidInputState::Pending);
  link.CloseHidPort();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.OpenHidPort().Result, HidOpenResult::Opened);
  sim.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.unplugged = true; }));
  EXPECT_EQ(link.ReadInputReport(buffer).Why, "Maybe the device was unplugged.");
}

// Unplugged between two reads or while one is pending, the device is closed
// and all that was taken from it is forgotten; the two texts differ by the
// full stop alone.
TEST_F(UsbHidTest, UnpluggedWhilePollingClosesTheDevice) {
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "a read pending" : "no read pending");
    SimHidBackend& sim = OpenReader();
    uint8_t buffer[1024];
    if (pending) {
      ASSERT_EQ(link_->ReadInputReport(buffer).State, HidInputState::Pending);
    }
    SimHidFaults gone;
    gone.unplugged = true;
    sim.SetHidFaults(gone);
    const HidInputRead read = link_->ReadInputReport(buffer);
    EXPECT_EQ(read.State, HidInputState::Failed);
    EXPECT_EQ(read.Why, pending ? "Maybe the device was unplugged" : "Maybe the device was unplugged.");
    EXPECT_FALSE(link_->IsOpen());
    EXPECT_EQ(link_->ReportModel(), nullptr);
    // The pending read went with the device: the next read fails as one that was not pending.
    EXPECT_EQ(link_->ReadInputReport(buffer).Why, "Maybe the device was unplugged.");
  }
}

TEST_F(UsbHidTest, FrameIsCutIntoFeatureReports) {
  struct Case {
    size_t frameSize;
    size_t reports;
  };
  for (const Case c : {Case{6, 1}, Case{128, 2}, Case{129, 3}, Case{130, 3}}) {
    SCOPED_TRACE(c.frameSize);
    SimHidBackend& sim = OpenReader(65);
    const size_t logStart = ReadLog().size();
    // Send only: nothing is fetched.
    EXPECT_EQ(Transfer(c.frameSize, 0).Code, 0);

    const std::vector<uint8_t> frame = FrameOfSize(c.frameSize);
    const std::vector<std::vector<uint8_t>> reports = sim.ReceivedFeatureReports();
    ASSERT_EQ(reports.size(), c.reports);
    std::vector<uint8_t> carried;
    for (const std::vector<uint8_t>& report : reports) {
      ASSERT_EQ(report.size(), 65u);
      EXPECT_EQ(report[0], 1);
      carried.insert(carried.end(), report.begin() + 1, report.end());
    }
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), carried.begin()));
    EXPECT_TRUE(std::all_of(carried.begin() + static_cast<std::ptrdiff_t>(frame.size()), carried.end(),
                            [](uint8_t b) { return b == 0; }));

    const std::string log = ReadLog().substr(logStart);
    EXPECT_NE(log.find("Use FeatureReport.PacketSize = 65,ReportID = 1\n"), std::string::npos);
    EXPECT_NE(log.find("PacketSize = 65,TotalPacket = " + std::to_string(c.reports - 1) + "\n"), std::string::npos);
    EXPECT_EQ(Occurrences(log, "Send 65 Byte:"), c.reports);
    EXPECT_EQ(Occurrences(log, "Receive"), 0u);
  }
}

TEST_F(UsbHidTest, WaitsEndWithTheirCodes) {
  struct Case {
    const char* name;
    SimHidFaults faults;
    ReaderFaults readerFaults;
    uint32_t limit;
    int result;
    uint32_t minimumElapsed;
  };
  SimHidFaults refuseSend, refuseFetch;
  refuseSend.refuseSetFeature = true;
  refuseFetch.refuseGetFeature = true;
  ReaderFaults silent;
  silent.silent = true;
  const Case cases[] = {
      // The reports of one frame have 3000 ms in all, whatever the reply's limit.
      {"sends refused", refuseSend, {}, 200, ERR_TIMEOUT, 3000},
      // A refused fetch is a device error at once, not a reply still to come.
      {"fetches refused", refuseFetch, {}, 2000, ERR_PORT_NOT_OPEN, 0},
      // Fetches that keep succeeding with no reply in them end at the limit too.
      {"silent reader", {}, silent, 2000, ERR_TIMEOUT, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimHidBackend& sim = OpenReader(65, c.faults);
    sim.SetReaderFaults(c.readerFaults);
    control_.SetClock(FakeTick);
    const uint32_t start = fakeNow;
    EXPECT_EQ(Transfer(6, c.limit).Code, c.result);
    EXPECT_GE(fakeNow - start, c.minimumElapsed);
    EXPECT_LT(fakeNow - start, c.minimumElapsed + 100);
    control_.SetClock(nullptr);
  }
}

// A busy reader fills the reports it is asked for with zeros until its reply
// is ready: more of them than the reply stream could hold.
TEST_F(UsbHidTest, ReplyAfterLongFillerIsStillUnderstood) {
  SimHidBackend& sim = OpenReader(65);
  ReaderFaults busy;
  busy.noise.assign(20 * 64, 0x00);
  sim.SetReaderFaults(busy);
  control_.SetClock(FakeTick);
  const size_t logStart = ReadLog().size();
  const ExchangeResult result = SendCommand(link_.get(), control_, CMD_GET_VERSION, {}, kCommandTimeoutMs);
  ASSERT_EQ(result.Code, 0);
  EXPECT_EQ(result.Reply.Status, 0);
  ASSERT_EQ(result.Reply.Length, kVersionReplyLength);
  EXPECT_STREQ(reinterpret_cast<const char*>(result.Reply.Data + 4), "Q350-HW-R2");
  EXPECT_GE(Occurrences(ReadLog().substr(logStart), "Receive 65 Byte"), 21u);
}

TEST_F(UsbHidTest, RefusingDeviceDoesNotKeepACoreBusy) {
  SimHidFaults faults;
  faults.refuseSetFeature = true;
  OpenReader(65, faults);
  control_.SetClock(FakeTick);
  size_t tries = 0;
  std::vector<uint32_t> pauses;
  control_.SetMessagePump([&] { ++tries; });
  control_.SetSleeper([&](uint32_t milliseconds) { pauses.push_back(milliseconds); });
  EXPECT_EQ(Transfer(6, 300).Code, ERR_TIMEOUT);
  // Each refused try before the send limit sleeps a moment before the next.
  ASSERT_GT(tries, 100u);
  EXPECT_EQ(pauses, std::vector<uint32_t>(tries, 1));
}

TEST_F(UsbHidTest, HandlersRunDuringTheWaitCanEndIt) {
  struct Case {
    const char* name;
    size_t frameSize;
    ExchangeControl::MessagePump handler;
    int result;
    size_t reportsTaken;
  };
  const auto closePort = [this] { link_->CloseHidPort(); };
  const auto abortWait = [this] { control_.RequestAbort(); };
  const Case cases[] = {
      {"port closed between reports", 130, closePort, ERR_PORT_NOT_OPEN, 1},
      {"port closed while fetching", 6, closePort, ERR_PORT_NOT_OPEN, 1},
      {"wait aborted between reports", 130, abortWait, ERR_ABORTED, 2},
      {"wait aborted while fetching", 6, abortWait, ERR_ABORTED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimHidBackend& sim = OpenReader(65);
    control_.SetMessagePump(c.handler);
    EXPECT_EQ(Transfer(c.frameSize, 2000).Code, c.result);
    EXPECT_EQ(sim.ReceivedFeatureReports().size(), c.reportsTaken);
    EXPECT_FALSE(control_.AbortRequested());
    EXPECT_FALSE(control_.Busy());
    control_.SetMessagePump({});
  }
}

TEST_F(UsbHidTest, TransferWithoutAnOpenDevice) {
  UseReader();
  EXPECT_EQ(Transfer(6, 200).Code, ERR_PORT_NOT_OPEN);
  EXPECT_NE(ReadLog().find("mHIDPort.HidDevice = -1,USB Disconnect!\n"), std::string::npos);
}

// The whole exchange, with feature reports that hold every reply and with
// 65-byte ones across which the 130-byte parameter reply is spread.
TEST_F(UsbHidTest, CommandsRunOverFeatureReports) {
  for (const size_t length : {257, 65}) {
    SCOPED_TRACE(length);
    SimHidBackend& sim = OpenReader(length);

    ExchangeResult result = SendCommand(link_.get(), control_, CMD_GET_VERSION, {}, kVersionTimeoutMs);
    ASSERT_EQ(result.Code, 0);
    EXPECT_EQ(result.Reply.Status, 0);
    ASSERT_EQ(result.Reply.Length, kVersionReplyLength);
    EXPECT_STREQ(reinterpret_cast<const char*>(result.Reply.Data + 4), "Q350-HW-R2");

    WorkParam written = sim.Record();
    written.HidMode = kHidModeKeyboard;
    written.Prefix[0] = 'P';
    result = SendCommand(link_.get(), control_, CMD_WRITE_WORKPARAM, RecordBytes(written), kCommandTimeoutMs);
    ASSERT_EQ(result.Code, 0);
    EXPECT_EQ(result.Reply.Status, 0);
    const WorkParam stored = sim.Record();
    EXPECT_EQ(std::memcmp(&stored, &written, kWorkParamSize), 0);

    result = SendCommand(link_.get(), control_, CMD_READ_WORKPARAM, {}, kCommandTimeoutMs);
    ASSERT_EQ(result.Code, 0);
    EXPECT_EQ(result.Reply.Status, 0);
    ASSERT_EQ(result.Reply.Length, kWorkParamSize);
    EXPECT_EQ(std::memcmp(result.Reply.Data, &written, kWorkParamSize), 0);
  }
}

TEST(HidStringTest, NarrowedToItsNonZeroBytes) {
  struct Case {
    std::vector<uint8_t> utf16;
    std::string narrow;
  };
  const Case cases[] = {
      {{'Q', 0, '3', 0, '5', 0, '0', 0}, "Q350"},
      {{}, ""},
      // A character whose two bytes are both non-zero arrives as both bytes.
      {{'A', 0, 0x2D, 0x4E, 'B', 0}, "A\x2D\x4E" "B"},
      // A zero byte followed by another ends the text, wherever the pair falls.
      {{'A', 0, 0, 0x01, 'B', 0}, "A"},
      {{0, 'x', 'y', 0}, "xy"},
  };
  for (const Case& c : cases) {
    HidStringBuffer wide{};
    std::copy(c.utf16.begin(), c.utf16.end(), wide.begin());
    char narrow[kHidStringSize];
    std::memset(narrow, '#', sizeof narrow);
    NarrowHidString(wide, narrow);
    EXPECT_EQ(std::string(narrow), c.narrow);
  }
  // A buffer without any zero byte keeps 127 bytes and its end.
  HidStringBuffer full;
  full.fill('z');
  char narrow[kHidStringSize];
  NarrowHidString(full, narrow);
  EXPECT_EQ(std::string(narrow), std::string(127, 'z'));
}

TEST(HidapiBackendTest, ReportDescriptorFileOnlyForHidrawPaths) {
  EXPECT_EQ(ReportDescriptorFile("/dev/hidraw3"), "/sys/class/hidraw/hidraw3/device/report_descriptor");
  EXPECT_EQ(ReportDescriptorFile("/dev/hidraw12"), "/sys/class/hidraw/hidraw12/device/report_descriptor");
  for (const char* path : {"/dev/hidraw", "/dev/hidraw3/../../etc", "/dev/hidraw-1", "/dev/ttyUSB0",
                           "/dev/hidraw1234567", "1-1:1.0"}) {
    EXPECT_EQ(ReportDescriptorFile(path), std::nullopt) << path;
  }
}

TEST(HidapiBackendTest, ReportIdsFoundByWalkingItems) {
  struct Case {
    const char* name;
    std::vector<uint8_t> descriptor;
    bool declares;
  };
  const Case cases[] = {
      {"reader", ReaderReportDescriptor({}), true},
      {"keyboard", KeyboardReportDescriptor(), false},
      // 0x85 as the data byte of another item is not a Report ID item.
      {"0x85 inside data", {0x06, 0x85, 0xFF, 0x09, 0x85, 0xA1, 0x01, 0xC0}, false},
      // A long item's data is skipped whole.
      {"long item", {0xFE, 0x02, 0x10, 0x85, 0x01, 0x09, 0x01}, false},
      {"truncated", {0x06, 0x00}, false},
      {"truncated long item", {0xFE}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DeclaresReportIds(c.descriptor), c.declares) << c.name;
}

TEST(HidapiBackendTest, WideStringsBecomeUtf16) {
  HidStringBuffer buffer;
  buffer.fill(0xEE);
  WideToUtf16Buffer(L"Q\u4E2D\U0001F600", buffer);
  const std::vector<uint8_t> expected = {'Q', 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + 8, buffer.end(), [](uint8_t b) { return b == 0; }));

  // A text too long for the buffer is cut, and the last code unit stays NUL.
  WideToUtf16Buffer(std::wstring(200, L'x').c_str(), buffer);
  EXPECT_EQ(buffer[124], 'x');
  EXPECT_EQ(buffer[126], 0);
  EXPECT_EQ(buffer[127], 0);
}

}  // namespace

}  // namespace tavrel
