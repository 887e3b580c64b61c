// The USB-HID link when the reader is unplugged at each stage of its use: the
// transfer or the poll in progress ends with its code and text, the link then
// knows the device is gone, and the reader can be opened again once it is back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/usb_hid.h"
#include "protocol/exchange.h"
#include "protocol/message_pump.h"
#include "protocol/reader_version.h"
#include "protocol/tick.h"
#include "settings/work_param.h"
#include "sim/sim_hid_backend.h"
#include "tests/faults/page_flows.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace {


// A clock that moves on 10 ms every time it is read, so that the link's
// 3-second send limit and the command time limits pass at once.
uint32_t fakeNow = 0;
uint32_t FakeTick() { return fakeNow += 10; }

SimCard SampleCard() {
  SimCard card;
  card.tracks = {SimTrack::Text("B4111111111111111^DOE/JOHN^2512"), SimTrack::Text("4111111111111111=2512"),
                 SimTrack::Failure()};
  return card;
}

class HidFaultTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    SetHidOpenPause(NoPause);
    SetTickSource(FakeTick);
  }

  // The reader opened as the main window opens it. Feature reports of 65
  // bytes, so that the record goes out in three of them.
  void OpenReader() {
    sim_ = std::make_unique<SimHidBackend>(SimHidOptions{65, true});
    SetHidBackend(sim_.get());
    ASSERT_EQ(OpenHidPort(), 0);
    ActiveInterface = INTERFACE_USB_HID;
    ASSERT_TRUE(mHIDPort.LookupTrackCaps());
  }

  void Unplug() {
    SimHidFaults gone;
    gone.unplugged = true;
    sim_->SetHidFaults(gone);
  }

  std::unique_ptr<SimHidBackend> sim_;
};

TEST_F(HidFaultTest, ReaderUnpluggedAtEachStage) {
  enum class Stage { SendingACommand, FetchingTheReply, PollingIdle, PollingWithAReadPending };
  struct Case {
    const char* name;
    Stage stage;
    int code;              // of the transfer in progress; 0 when none was
    const char* message;   // Message after the transfer or the poll
  };
  const Case cases[] = {
      {"while sending a command", Stage::SendingACommand, ERR_TIMEOUT, "发送特征报表失败！！"},
      {"while fetching the reply", Stage::FetchingTheReply, ERR_TIMEOUT, "获取特征报表失败！！"},
      {"while polling", Stage::PollingIdle, 0, "Maybe the device was unplugged."},
      {"while a read is pending", Stage::PollingWithAReadPending, 0, "Maybe the device was unplugged"},
  };
  uint8_t buffer[1024] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenReader();
    const WorkParam recordBefore = sim_->Record();
    const WorkParam currentBefore = CurrentWorkParam;
    switch (c.stage) {
      case Stage::SendingACommand: {
        // Gone after the first of the three reports of a parameter write.
        SetMessagePump([this] { Unplug(); });
        WorkParam written = DefaultWorkParam();
        written.HidMode = kHidModeCompliant;
        EXPECT_EQ(CommandLikeThePage(CMD_WRITE_WORKPARAM, &written), c.code);
        SetMessagePump({});
        const WorkParam recordAfter = sim_->Record();
        EXPECT_EQ(std::memcmp(&recordBefore, &recordAfter, kWorkParamSize), 0);
        break;
      }
      case Stage::FetchingTheReply: {
        ReaderFaults faults;
        faults.vanishAfterBytes = 20;
        sim_->SetReaderFaults(faults);
        EXPECT_EQ(UploadLikeThePage(), c.code);
        EXPECT_EQ(std::memcmp(&currentBefore, &CurrentWorkParam, kWorkParamSize), 0);
        break;
      }
      case Stage::PollingIdle:
        Unplug();
        EXPECT_FALSE(mHIDPort.ReadInputReport(buffer));
        break;
      case Stage::PollingWithAReadPending:
        EXPECT_FALSE(mHIDPort.ReadInputReport(buffer));
        ASSERT_TRUE(mHIDPort.ReadPending);
        Unplug();
        EXPECT_FALSE(mHIDPort.ReadInputReport(buffer));
        break;
    }
    EXPECT_EQ(mHIDPort.Message, c.message);

    // A failed transfer leaves the device held; the next poll finds it gone
    // and closes it.
    if (c.code != 0) {
      EXPECT_FALSE(mHIDPort.ReadInputReport(buffer));
      EXPECT_EQ(mHIDPort.Message, "Maybe the device was unplugged.");
    }
    EXPECT_FALSE(mHIDPort.HidDevice);
    EXPECT_FALSE(mHIDPort.PreparsedData);
    EXPECT_FALSE(mHIDPort.ReadPending);
    const size_t logStart = ReadLog().size();
    EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, kVersionTimeoutMs), ERR_PORT_NOT_OPEN);
    EXPECT_NE(ReadLog().find("mHIDPort.HidDevice = -1,USB Disconnect!\n", logStart), std::string::npos);
    EXPECT_FALSE(mHIDPort.ReadInputReport(buffer));

    // The operator closes the port; once the reader is back it opens and works.
    CloseHidPort();
    ActiveInterface = INTERFACE_NONE;
    sim_->SetHidFaults({});
    sim_->SetReaderFaults({});
    ASSERT_EQ(OpenHidPort(), 0);
    ActiveInterface = INTERFACE_USB_HID;
    EXPECT_TRUE(mHIDPort.LookupTrackCaps());
    ReaderVersion version;
    int code = -1;
    EXPECT_TRUE(RequestReaderVersion(version, code));
    EXPECT_EQ(UploadLikeThePage(), 0);
    sim_->Swipe(SampleCard());
    EXPECT_TRUE(mHIDPort.ReadInputReport(buffer));
    EXPECT_TRUE(mHIDPort.ParseCardReport(buffer));
    EXPECT_STREQ(reinterpret_cast<const char*>(mHIDPort.CardData.TrackData[1]), "4111111111111111=2512");
    CloseHidPort();
    ActiveInterface = INTERFACE_NONE;
  }
}

}  // namespace
