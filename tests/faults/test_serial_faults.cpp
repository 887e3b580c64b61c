// The serial link when the reader misbehaves or goes away: every wait ends
// with its code, nothing is left half open, and the port can be closed and a
// reader opened again.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/exchange.h"
#include "reader/reader_connection.h"
#include "reader/swipe_reader.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "tests/faults/page_flows.h"
#include "tests/support/core_fixture.h"
#include "tests/support/serial_input_watch.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

SimCard SampleCard() {
  SimCard card;
  card.tracks = {SimTrack::Text("B4111111111111111^DOE/JOHN^2512"), SimTrack::Text("4111111111111111=2512"),
                 SimTrack::Failure()};
  return card;
}

class SerialFaultTest : public CoreFixture {
 protected:
  WorkParam pageRecord_{};  // the configuration page's record
  void TearDown() override {
    connection_.Close();
    CoreFixture::TearDown();
  }

  // A reader on a fresh pseudo terminal, with the connection open on it and
  // the bytes waiting at its port watched.
  PtyReader& ConnectReader() {
    readers_.push_back(std::make_unique<PtyReader>());
    PtyReader& reader = *readers_.back();
    EXPECT_TRUE(reader.Start());
    input_ = std::make_unique<SerialInputWatch>(reader.SlavePath());
    EXPECT_TRUE(input_->IsOpen());
    EXPECT_TRUE(connection_.OpenSerial(reader.SlavePath()).Usable());
    return reader;
  }

  // After the reader has gone: the connection has noticed, closed the link
  // and keeps the port to reopen, so a command finds no port open; it closes
  // cleanly, and a reader plugged in again answers at once.
  void ExpectCloseAndReopen() {
    EXPECT_NE(connection_.CheckPresence(), ReaderConnection::PresenceChange::Returned);
    EXPECT_EQ(connection_.State(), ReaderConnection::Presence::Lost);
    EXPECT_EQ(connection_.RequestReaderVersion().Code(), ERR_NO_INTERFACE);
    EXPECT_EQ(connection_.Close(), 0);
    EXPECT_FALSE(connection_.IsOpen());
    EXPECT_EQ(SwipeReader(connection_).Take().Look, SwipeLook::Nothing) << "no port is left to look at";

    ConnectReader();
    const VersionQuery query = connection_.RequestReaderVersion();
    EXPECT_EQ(query.Code(), 0);
    EXPECT_TRUE(query.Version);
    EXPECT_EQ(UploadLikeThePage(connection_, pageRecord_), 0);
  }

  std::vector<std::unique_ptr<PtyReader>> readers_;
  std::unique_ptr<SerialInputWatch> input_;
  ReaderConnection connection_{TestReaderContext(Log())};
};

// A reader that goes away while it answers ends the wait as a lost port at
// once, rather than being waited out as a silent one.
TEST_F(SerialFaultTest, ReaderVanishingInTheMiddleOfAnExchange) {
  struct Case {
    const char* name;
    size_t vanishAfter;  // answer bytes sent before it goes
    size_t pieceSize;
    size_t noise = 0;  // bytes sent ahead of the reply
  };
  // The reply to the parameter read is 130 bytes; the wait keeps at most 1024.
  const Case cases[] = {
      {"before answering", 0, 0},
      {"inside the header", 3, 0},
      {"one byte short of the reply", 129, 0},
      {"between two pieces", 24, 8},
      {"after more noise than the wait keeps", 1100, 0, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyReader& reader = ConnectReader();
    ReaderFaults faults;
    faults.vanishAfterBytes = c.vanishAfter;
    faults.pieceSize = c.pieceSize;
    faults.piecePauseMs = 5;
    faults.noise.assign(c.noise, 0x55);
    reader.SetFaults(faults);
    const WorkParam before = pageRecord_;
    const size_t logStart = ReadLog().size();

    EXPECT_EQ(UploadLikeThePage(connection_, pageRecord_), ERR_PORT_NOT_OPEN);
    EXPECT_EQ(std::memcmp(&before, &pageRecord_, kWorkParamSize), 0);
    EXPECT_FALSE(reader.Present());
    EXPECT_EQ(ReadLog().find("Receive", logStart), std::string::npos);
    ExpectCloseAndReopen();
  }
}

TEST_F(SerialFaultTest, ReaderVanishingInTheMiddleOfASwipe) {
  PtyReader& reader = ConnectReader();
  const ReaderModel model;
  std::vector<uint8_t> swipe = model.SwipeBytes(SampleCard());
  swipe.resize(swipe.size() / 2);
  reader.SendRaw(swipe);
  ASSERT_TRUE(reader.WaitIdle(1000));
  ASSERT_TRUE(input_->WaitFor(static_cast<int>(swipe.size())));
  const std::string port = reader.SlavePath();
  reader.Vanish();

  // The poll of the card test page: a port that hung up is gone, not a port
  // with a half swipe waiting, and nothing is read from it, however often it
  // is looked at or waited on.
  SwipeReader swipes(connection_, [](unsigned) {});
  for (int look = 0; look < 2; ++look) {
    const TakenSwipe taken = swipes.Take();
    EXPECT_EQ(taken.Look, SwipeLook::Gone);
    EXPECT_EQ(taken.Why, port + " has gone away");
    EXPECT_TRUE(taken.Bytes.empty());
  }
  EXPECT_FALSE(swipes.Wait(1000));

  ExpectCloseAndReopen();
}

}  // namespace

}  // namespace tavrel
