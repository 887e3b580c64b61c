// The USB-HID link when the reader is unplugged at each stage of its use: a
// transfer in progress ends at once with ERR_PORT_NOT_OPEN and the reader is
// lost, a look for a swipe finds it gone with the link's text, and the reader
// can be opened again once it is back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/exchange.h"
#include "protocol/tick.h"
#include "reader/reader_connection.h"
#include "reader/swipe_reader.h"
#include "settings/work_param.h"
#include "sim/sim_hid_backend.h"
#include "tests/faults/page_flows.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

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
  WorkParam pageRecord_{};  // the configuration page's record
  // The reader opened as the main window opens it. Feature reports of 65
  // bytes, so that the record goes out in three of them.
  void OpenReader() {
    sim_ = std::make_unique<SimHidBackend>(SimHidOptions{65, true});
    hidSlot_.Use(sim_.get());
    // Usable: its track capabilities were found as well.
    ASSERT_TRUE(connection_.OpenHid().Usable());
  }

  void Unplug() {
    SimHidFaults gone;
    gone.unplugged = true;
    sim_->SetHidFaults(gone);
  }

  ReaderContext FakeClockContext(HidBackend* hid) const {
    ReaderContext context = TestReaderContext(Log(), hid);
    context.Clock = FakeTick;
    return context;
  }

  std::unique_ptr<SimHidBackend> sim_;
  HidBackendSlot hidSlot_;
  ReaderConnection connection_{FakeClockContext(&hidSlot_)};
  SwipeReader swipes_{connection_};
};

TEST_F(HidFaultTest, ReaderUnpluggedAtEachStage) {
  enum class Stage { SendingACommand, FetchingTheReply, PollingIdle, PollingWithAReadPending };
  struct Case {
    const char* name;
    Stage stage;
    int code;              // of the transfer in progress; 0 when none was
    const char* message;   // the link's text after a look; a transfer closes the link
  };
  const Case cases[] = {
      {"while sending a command", Stage::SendingACommand, ERR_PORT_NOT_OPEN, nullptr},
      {"while fetching the reply", Stage::FetchingTheReply, ERR_PORT_NOT_OPEN, nullptr},
      {"while polling", Stage::PollingIdle, 0, "Maybe the device was unplugged."},
      {"while a read is pending", Stage::PollingWithAReadPending, 0, "Maybe the device was unplugged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenReader();
    ASSERT_EQ(connection_.Link(), LinkKind::UsbHid);
    const WorkParam recordBefore = sim_->Record();
    const WorkParam currentBefore = pageRecord_;
    const uint32_t start = fakeNow;
    TakenSwipe look;  // the look that found the reader gone
    switch (c.stage) {
      case Stage::SendingACommand: {
        // Gone after the first of the three reports of a parameter write.
        connection_.SetMessagePump([this] { Unplug(); });
        WorkParam written = DefaultWorkParam();
        written.HidMode = kHidModeCompliant;
        EXPECT_EQ(DownloadLikeThePage(connection_, written), c.code);
        connection_.SetMessagePump({});
        const WorkParam recordAfter = sim_->Record();
        EXPECT_EQ(std::memcmp(&recordBefore, &recordAfter, kWorkParamSize), 0);
        break;
      }
      case Stage::FetchingTheReply: {
        ReaderFaults faults;
        faults.vanishAfterBytes = 20;
        sim_->SetReaderFaults(faults);
        EXPECT_EQ(UploadLikeThePage(connection_, pageRecord_), c.code);
        EXPECT_EQ(std::memcmp(&currentBefore, &pageRecord_, kWorkParamSize), 0);
        break;
      }
      case Stage::PollingIdle:
        Unplug();
        look = swipes_.Take();
        break;
      case Stage::PollingWithAReadPending:
        ASSERT_EQ(swipes_.Take().Look, SwipeLook::Nothing);  // the read is pending
        Unplug();
        look = swipes_.Take();
        break;
    }

    if (c.code != 0) {
      // Told at once, not after the send or reply limit; the reader is lost,
      // its link closed, and it is reopened when it is back.
      EXPECT_LT(fakeNow - start, 500u);
      EXPECT_EQ(connection_.State(), ReaderConnection::Presence::Lost);
      EXPECT_EQ(connection_.Link(), LinkKind::None);
      EXPECT_EQ(connection_.LostPort(), "USB-HID");
      sim_->SetHidFaults({});
      sim_->SetReaderFaults({});
      sim_->Replug();  // a new device: the command cut short is gone with the old one
      ASSERT_EQ(connection_.CheckPresence(), ReaderConnection::PresenceChange::Returned);
    } else {
      // Gone (the device closed), with the link's text.
      EXPECT_EQ(look.Look, SwipeLook::Gone);
      EXPECT_EQ(look.Why, std::string("the reader has gone away (") + c.message + ")");
      const size_t logStart = ReadLog().size();
      EXPECT_EQ(connection_.RequestReaderVersion().Code(), ERR_PORT_NOT_OPEN);
      EXPECT_NE(ReadLog().find("mHIDPort.HidDevice = -1,USB Disconnect!\n", logStart), std::string::npos);
      EXPECT_EQ(swipes_.Take().Look, SwipeLook::Gone);

      // The operator closes the port; once the reader is back it opens and works.
      connection_.Close();
      EXPECT_EQ(connection_.Link(), LinkKind::None);
      sim_->SetHidFaults({});
      sim_->SetReaderFaults({});
      ASSERT_TRUE(connection_.OpenHid().Usable());
    }
    const VersionQuery version = connection_.RequestReaderVersion();
    EXPECT_EQ(version.Code(), 0);
    EXPECT_TRUE(version.Version.has_value());
    EXPECT_EQ(UploadLikeThePage(connection_, pageRecord_), 0);
    sim_->Swipe(SampleCard());
    const TakenSwipe swiped = swipes_.Take();
    ASSERT_EQ(swiped.Look, SwipeLook::Card) << swiped.Why;
    EXPECT_STREQ(reinterpret_cast<const char*>(swiped.Card.TrackData[1]), "4111111111111111=2512");
    connection_.Close();
  }
}

}  // namespace

}  // namespace tavrel
