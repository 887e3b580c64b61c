// The serial link when the reader misbehaves or goes away: every wait ends
// with its code, nothing is left half open, and the port can be closed and a
// reader opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "protocol/reader_version.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "tests/faults/page_flows.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any answer of the simulated reader, short enough to wait out.
constexpr uint32_t kShortLimitMs = 300;

SimCard SampleCard() {
  SimCard card;
  card.tracks = {SimTrack::Text("B4111111111111111^DOE/JOHN^2512"), SimTrack::Text("4111111111111111=2512"),
                 SimTrack::Failure()};
  return card;
}

class SerialFaultTest : public CoreFixture {
 protected:
  // A reader on a fresh pseudo terminal, with the link open on it.
  PtyReader& ConnectReader() {
    readers_.push_back(std::make_unique<PtyReader>());
    PtyReader& reader = *readers_.back();
    EXPECT_TRUE(reader.Start());
    CloseComPort(ComHandle);
    ComHandle = OpenComPort(reader.SlavePath());
    EXPECT_TRUE(ComHandle);
    ActiveInterface = INTERFACE_COM;
    return reader;
  }

  // After the reader has gone: the port closes cleanly, and a reader plugged
  // in again answers at once.
  void ExpectCloseAndReopen() {
    EXPECT_EQ(CloseComPort(ComHandle), 0);
    EXPECT_FALSE(ComHandle);
    ActiveInterface = INTERFACE_NONE;

    ConnectReader();
    ReaderVersion version;
    int code = -1;
    EXPECT_TRUE(RequestReaderVersion(version, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(UploadLikeThePage(), 0);
  }

  std::vector<std::unique_ptr<PtyReader>> readers_;
};

TEST_F(SerialFaultTest, ReaderVanishingInTheMiddleOfAnExchange) {
  struct Case {
    const char* name;
    size_t vanishAfter;  // answer bytes sent before it goes
    size_t pieceSize;
  };
  // The reply to the parameter read is 130 bytes.
  const Case cases[] = {
      {"before answering", 0, 0},
      {"inside the header", 3, 0},
      {"one byte short of the reply", 129, 0},
      {"between two pieces", 24, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyReader& reader = ConnectReader();
    ReaderFaults faults;
    faults.vanishAfterBytes = c.vanishAfter;
    faults.pieceSize = c.pieceSize;
    faults.piecePauseMs = 5;
    reader.SetFaults(faults);
    const WorkParam before = CurrentWorkParam;
    const size_t logStart = ReadLog().size();

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(UploadLikeThePage(kShortLimitMs), ERR_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kShortLimitMs + 500));
    EXPECT_EQ(std::memcmp(&before, &CurrentWorkParam, kWorkParamSize), 0);
    EXPECT_FALSE(reader.Present());
    EXPECT_EQ(ReadLog().find("Receive", logStart), std::string::npos);

    // The port is still held, but nothing can be written to it any more.
    EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, kVersionTimeoutMs), ERR_SEND_FAILED);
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
  ASSERT_TRUE(WaitForSerialInput(static_cast<int>(swipe.size())));
  reader.Vanish();

  // The poll of the card test page: what is waiting, read, then purged. A
  // line that hung up may have dropped what was waiting; what is read is
  // never more than, nor other than, the start of the swipe.
  const int waiting = ComInQueue();
  EXPECT_GE(waiting, 0);
  EXPECT_LE(waiting, static_cast<int>(swipe.size()));
  uint8_t received[1024] = {};
  const int read = ComRead(ComHandle.get(), received, sizeof received);
  EXPECT_GE(read, 0);
  EXPECT_LE(read, waiting);
  EXPECT_EQ(std::memcmp(received, swipe.data(), static_cast<size_t>(std::max(read, 0))), 0);
  ComPurge();
  EXPECT_EQ(ComInQueue(), 0);

  EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, kVersionTimeoutMs), ERR_SEND_FAILED);
  ExpectCloseAndReopen();
}

}  // namespace
