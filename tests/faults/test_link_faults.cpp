// Faults that both links meet alike: a reader that refuses every command, and
// a log folder that cannot be written, on the serial link and on USB-HID.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "diag/log.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"
#include "protocol/exchange.h"
#include "protocol/reader_version.h"
#include "settings/config_file.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/faults/page_flows.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace {


enum class Link { Serial, UsbHid };

std::ostream& operator<<(std::ostream& out, Link link) { return out << (link == Link::Serial ? "Serial" : "UsbHid"); }

// The simulated reader behind whichever link the test runs on, opened.
class LinkFaultTest : public CoreFixture, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (GetParam() == Link::Serial) {
      pty_ = std::make_unique<PtyReader>();
      ASSERT_TRUE(pty_->Start());
    } else {
      SetHidOpenPause(NoPause);
      hid_ = std::make_unique<SimHidBackend>();
      SetHidBackend(hid_.get());
    }
  }

  void TearDown() override {
    CoreFixture::TearDown();
    pty_.reset();
  }

  // Opens the link the way the main window does; false when it failed.
  bool Open() {
    if (pty_) {
      ComHandle = OpenComPort(pty_->SlavePath());
      ActiveInterface = ComHandle ? INTERFACE_COM : INTERFACE_NONE;
    } else {
      ActiveInterface = OpenHidPort() == 0 ? INTERFACE_USB_HID : INTERFACE_NONE;
      mHIDPort.LookupTrackCaps();
    }
    return ActiveInterface != INTERFACE_NONE;
  }

  void Close() {
    if (pty_) {
      EXPECT_EQ(CloseComPort(ComHandle), 0);
    } else {
      CloseHidPort();
    }
    ActiveInterface = INTERFACE_NONE;
  }

  void SetReaderFaults(const ReaderFaults& faults) {
    if (pty_) {
      pty_->SetFaults(faults);
    } else {
      hid_->SetReaderFaults(faults);
    }
  }

  WorkParam ReaderRecord() { return pty_ ? pty_->Record() : hid_->Record(); }

  std::unique_ptr<PtyReader> pty_;
  std::unique_ptr<SimHidBackend> hid_;
};

TEST_P(LinkFaultTest, ReaderRefusingEveryCommand) {
  ASSERT_TRUE(Open());
  ReaderFaults refusing;
  refusing.status = 0x35;
  SetReaderFaults(refusing);
  WorkParam changed = DefaultWorkParam();
  changed.HidMode = kHidModeCompliant;
  std::memset(&CurrentWorkParam, 0x5A, sizeof CurrentWorkParam);
  const WorkParam currentBefore = CurrentWorkParam;
  const WorkParam readerBefore = ReaderRecord();

  // The reply comes back whole; only its status says no.
  for (const uint8_t command : {CMD_GET_VERSION, CMD_SET_DEFAULT, CMD_WRITE_WORKPARAM, CMD_READ_WORKPARAM}) {
    SCOPED_TRACE(command);
    const size_t count = command == CMD_WRITE_WORKPARAM ? kWorkParamSize : 0;
    EXPECT_EQ(SendCommand(command, reinterpret_cast<const uint8_t*>(&changed), count, kCommandTimeoutMs), 0);
    EXPECT_EQ(ReplyBuffer.Status, 0x35);
    EXPECT_EQ(ReplyBuffer.Length, 0);
  }
  // What each caller makes of it: the version is not shown, the page shows
  // the status, and neither the tool's record nor the reader's changes.
  ReaderVersion version;
  int code = -1;
  EXPECT_FALSE(RequestReaderVersion(version, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(UploadLikeThePage(), 0x35);
  EXPECT_EQ(CommandLikeThePage(CMD_WRITE_WORKPARAM, &changed), 0x35);
  EXPECT_EQ(CommandLikeThePage(CMD_SET_DEFAULT, nullptr), 0x35);
  EXPECT_EQ(std::memcmp(&currentBefore, &CurrentWorkParam, kWorkParamSize), 0);
  const WorkParam readerAfter = ReaderRecord();
  EXPECT_EQ(std::memcmp(&readerBefore, &readerAfter, kWorkParamSize), 0);

  // Once it takes commands again, the same link carries on.
  SetReaderFaults({});
  EXPECT_EQ(CommandLikeThePage(CMD_WRITE_WORKPARAM, &changed), 0);
  EXPECT_EQ(UploadLikeThePage(), 0);
  EXPECT_EQ(std::memcmp(&changed, &CurrentWorkParam, kWorkParamSize), 0);
  Close();
  ASSERT_TRUE(Open());
  EXPECT_TRUE(RequestReaderVersion(version, code));
}

TEST_P(LinkFaultTest, EverythingWorksWithoutAWritableLogFolder) {
  // A "folder" inside a plain file: nothing can be created there, whoever runs the test.
  std::ofstream(TempPath("plain-file")) << "not a folder";
  LogDirectory = TempPath("plain-file") + "/Log/";

  ASSERT_TRUE(Open());
  ReaderVersion version;
  int code = -1;
  EXPECT_TRUE(RequestReaderVersion(version, code));
  WorkParam changed = DefaultWorkParam();
  changed.PrefixLength = 3;
  std::memcpy(changed.Prefix, "ABC", 3);
  EXPECT_EQ(CommandLikeThePage(CMD_WRITE_WORKPARAM, &changed), 0);
  EXPECT_EQ(UploadLikeThePage(), 0);
  EXPECT_EQ(std::memcmp(&changed, &CurrentWorkParam, kWorkParamSize), 0);
  EXPECT_EQ(CommandLikeThePage(CMD_SET_DEFAULT, nullptr), 0);

  // Files go on being saved and loaded; the start-up file is simply not there.
  EXPECT_EQ(SaveWorkParamFile(TempPath("saved.cfg"), changed), static_cast<int>(kWorkParamSize));
  WorkParam loaded{};
  EXPECT_EQ(LoadWorkParamFile(TempPath("saved.cfg"), loaded), static_cast<int>(kWorkParamSize));
  EXPECT_EQ(std::memcmp(&changed, &loaded, kWorkParamSize), 0);
  EXPECT_EQ(LoadWorkParamFile(StartupConfigPath(), loaded), 0);
  const WorkParam defaults = DefaultWorkParam();
  EXPECT_EQ(std::memcmp(&defaults, &loaded, kWorkParamSize), 0);

  Close();
  ASSERT_TRUE(Open());
  EXPECT_TRUE(RequestReaderVersion(version, code));
  LogDirectory = tempDir_ + "/";
  EXPECT_EQ(ReadLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Links, LinkFaultTest, ::testing::Values(Link::Serial, Link::UsbHid),
                         ::testing::PrintToStringParamName());

}  // namespace
