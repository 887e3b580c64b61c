#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "protocol/message_pump.h"
#include "protocol/tick.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace {

const Bytes kVersionCommand = {0x02, 0x00, 0x01, 0xF1, 0xF0, 0x03};

class ExchangeTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_TRUE(peer_.Ready());
    ComHandle = OpenComPort(peer_.SlavePath());
    ASSERT_TRUE(ComHandle);
    ActiveInterface = INTERFACE_COM;
  }

  // The reader's side, run from inside the wait through the message pump: once
  // the whole command has come, it sends the pieces of its answer, each only
  // after the link has read the one before (so each piece is a read of its own).
  void AnswerFromPump(std::vector<Bytes> pieces) {
    auto state = std::make_shared<std::pair<Bytes, size_t>>();  // command so far, pieces sent
    SetMessagePump([this, state, pieces] {
      Bytes& command = state->first;
      size_t& sent = state->second;
      if (command.size() < kVersionCommand.size()) {
        const Bytes more = peer_.TakeAvailable();
        command.insert(command.end(), more.begin(), more.end());
        if (command.size() < kVersionCommand.size()) return;
      }
      if (sent < pieces.size() && Occurrences(ReadLog(), "dwBytesRead") >= sent) peer_.Send(pieces[sent++]);
    });
  }

  PtyPeer peer_;
};

TEST_F(ExchangeTest, RefusedCommandsSendAndLogNothing) {
  struct Case {
    const char* name;
    int interface;
    bool portOpen;
    size_t count;
    int expected;
  };
  const Case cases[] = {
      {"no interface", INTERFACE_NONE, true, 0, ERR_NO_INTERFACE},
      {"389 data bytes", INTERFACE_COM, true, 389, ERR_ABORTED},
      {"serial port closed", INTERFACE_COM, false, 0, ERR_PORT_NOT_OPEN},
  };
  const Bytes data(389, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveInterface = c.interface;
    if (!c.portOpen) CloseComPort(ComHandle);
    EXPECT_EQ(SendCommand(CMD_WRITE_WORKPARAM, data.data(), c.count, 100), c.expected);
    EXPECT_EQ(ReadLog(), "");
  }
  EXPECT_EQ(peer_.Receive(1, 50), Bytes{});
}

TEST_F(ExchangeTest, TakesAReplyAndLogsBothWays) {
  AnswerFromPump({ReplyFrame(0x00, {0xAB, 0xCD})});
  ASSERT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, 2000), 0);
  EXPECT_EQ(ReplyBuffer.Status, 0);
  ASSERT_EQ(ReplyBuffer.Length, 2);
  EXPECT_EQ(ReplyBuffer.Data[1], 0xCD);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("]Send 6 Byte\n     [0000H]02 00 01 F1 F0 03 \n"), std::string::npos) << log;
  EXPECT_NE(log.find("]Receive 8 Byte\n     [0000H]02 00 03 00 AB CD 65 03 \n"), std::string::npos) << log;
  EXPECT_LT(log.find("Send 6 Byte"), log.find("Receive 8 Byte"));
}

TEST_F(ExchangeTest, GathersAReplyFromPiecesWithNoiseAhead) {
  const Bytes reply = ReplyFrame(0x00, Bytes(52, 0x30));
  AnswerFromPump({{0x41, 0x42, 0x43}, Bytes(reply.begin(), reply.begin() + 20), Bytes(reply.begin() + 20, reply.end())});
  ASSERT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, 2000), 0);
  EXPECT_EQ(ReplyBuffer.Length, 52);
  const std::string log = ReadLog();
  EXPECT_GE(Occurrences(log, "dwBytesRead"), 3u) << log;
  EXPECT_NE(log.find("]Receive 61 Byte\n     [0000H]41 42 43 02 00 35 00 30 "), std::string::npos) << log;
}

TEST_F(ExchangeTest, ANonZeroStatusIsStillAReply) {
  AnswerFromPump({ReplyFrame(0x03)});
  EXPECT_EQ(SendCommand(CMD_READ_WORKPARAM, nullptr, 0, 2000), 0);
  EXPECT_EQ(ReplyBuffer.Status, 3);
  EXPECT_EQ(ReplyBuffer.Length, 0);
}

TEST_F(ExchangeTest, BytesWaitingBeforeTheCommandAreNotTakenForItsReply) {
  const Bytes stale = ReplyFrame(0x55, {1, 2, 3});
  peer_.Send(stale);
  ASSERT_TRUE(WaitFor([&] { return ComInQueue() == static_cast<int>(stale.size()); }));
  AnswerFromPump({ReplyFrame(0x00)});
  ASSERT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, 2000), 0);
  EXPECT_EQ(ReplyBuffer.Status, 0);
  EXPECT_EQ(ReplyBuffer.Length, 0);
}

TEST_F(ExchangeTest, NoCompleteCorrectReplyTimesOut) {
  using Clock = std::chrono::steady_clock;
  Bytes badCheck = ReplyFrame(0x00, {7});
  badCheck[badCheck.size() - 2] ^= 0xFF;
  const std::vector<Bytes> answers[] = {{}, {badCheck}, {Bytes(1100, 0x41)}};  // silence, bad check, a full buffer of noise
  for (const std::vector<Bytes>& answer : answers) {
    SCOPED_TRACE(answer.empty() ? 0 : answer[0].size());
    AnswerFromPump(answer);
    const auto start = Clock::now();
    EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, 60), ERR_TIMEOUT);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(60));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
  }
  const std::string log = ReadLog();
  EXPECT_EQ(Occurrences(log, "Receive"), 0u);
  EXPECT_LT(Occurrences(log, "dwBytesRead"), 30u) << "a full buffer is not read again and again";
}

TEST_F(ExchangeTest, TheWaitIdlesButKeepsPumpingMessages) {
  using Clock = std::chrono::steady_clock;
  int passes = 0;
  SetMessagePump([&] { ++passes; });
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const auto start = Clock::now();
  EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, 300), ERR_TIMEOUT);
  const double wallUs = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  const auto cpuUs = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  EXPECT_LT(cpuUs(after) - cpuUs(before), 0.1 * wallUs);
  // A spinning wait makes many thousands of passes however little processor
  // time a loaded machine gives it; a blocking one makes at most one a millisecond.
  EXPECT_LE(passes, 300);
  EXPECT_GE(passes, 30) << "messages are handled at least a hundred times a second";
}

TEST_F(ExchangeTest, TheTimeLimitIsInclusiveAndSurvivesTheTickWrapping) {
  static uint32_t now;
  SetTickSource([] { return now; });
  constexpr uint32_t kStart = 0xFFFFFFC0u;  // the limit lies beyond the wrap
  constexpr uint32_t kLimit = 100;
  struct Case {
    uint32_t elapsed;
    int expected;
  };
  for (const Case c : {Case{kLimit, 0}, Case{kLimit + 1, ERR_TIMEOUT}}) {
    SCOPED_TRACE(c.elapsed);
    now = kStart;
    int passes = 0;
    SetMessagePump([&, sent = false]() mutable {
      ++passes;
      now = kStart + c.elapsed;
      if (!sent && peer_.Receive(kVersionCommand.size()).size() == kVersionCommand.size()) {
        peer_.Send(ReplyFrame(0x00));
        sent = true;
      }
    });
    EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, kLimit), c.expected);
    if (c.expected == ERR_TIMEOUT) {
      EXPECT_EQ(passes, 1) << "the limit is passed on the first pass";
    }
  }
}

TEST_F(ExchangeTest, AHandlerRunDuringTheWaitCanEndIt) {
  struct Case {
    const char* name;
    std::function<void()> handler;
    int expected;
  };
  const Case cases[] = {
      {"abort flag set", [] { AbortWait = 1; }, ERR_ABORTED},
      {"port closed", [] { CloseComPort(ComHandle); }, ERR_PORT_NOT_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!ComHandle) ComHandle = OpenComPort(peer_.SlavePath());
    AbortWait = 1;  // left over from before: the wait clears it when it starts
    int passes = 0;
    SetMessagePump([&] {
      if (++passes == 3) c.handler();
    });
    EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, 2000), c.expected);
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(AbortWait, 0);
  }
}

TEST_F(ExchangeTest, AWriteThatFailsIsLoggedAndReported) {
  peer_.Vanish();
  EXPECT_EQ(SendCommand(CMD_GET_VERSION, nullptr, 0, 200), ERR_SEND_FAILED);
  EXPECT_NE(ReadLog().find("]Send 6 Byte\n     [0000H]02 00 01 F1 F0 03 \n"), std::string::npos);
}

}  // namespace
