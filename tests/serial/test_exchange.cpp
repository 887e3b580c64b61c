#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "link/serial_transport.h"
#include "protocol/exchange.h"
#include "protocol/exchange_control.h"
#include "protocol/frame.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace tavrel {

namespace {

const Bytes kVersionCommand = {0x02, 0x00, 0x01, 0xF1, 0xF0, 0x03};

class ExchangeTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_TRUE(peer_.Ready());
    control_.SetLog(Log());  // the exchanges gather their entries, as a connection's do
    OpenTransport();
  }

  void OpenTransport() {
    SerialOpenResult opened = SerialPort::Open(peer_.SlavePath(), Log());
    ASSERT_TRUE(opened.Opened());
    transport_ = std::make_unique<SerialTransport>(std::move(*opened.Port));
  }

  ExchangeResult Send(uint8_t command, std::span<const uint8_t> data, uint32_t timeoutMs) {
    return SendCommand(transport_.get(), control_, command, data, timeoutMs);
  }
  ExchangeResult AskVersion(uint32_t timeoutMs) { return Send(CMD_GET_VERSION, {}, timeoutMs); }

  // The reader's side, run from inside the wait through the message pump: once
  // the whole command has come, it sends the pieces of its answer, each only
  // after the link has read the one before (so each piece is a read of its own).
  void AnswerFromPump(std::vector<Bytes> pieces) {
    auto state = std::make_shared<std::pair<Bytes, size_t>>();  // command so far, pieces sent
    control_.SetMessagePump([this, state, pieces] {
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
  std::unique_ptr<SerialTransport> transport_;
  ExchangeControl control_;
};

TEST_F(ExchangeTest, RefusedCommandsSendAndLogNothing) {
  struct Case {
    const char* name;
    bool transport;
    bool portOpen;
    size_t count;
    int expected;
  };
  const Case cases[] = {
      {"no transport", false, true, 0, ERR_NO_INTERFACE},
      {"389 data bytes", true, true, 389, ERR_ABORTED},
      {"serial port closed", true, false, 0, ERR_PORT_NOT_OPEN},
  };
  const Bytes data(389, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.portOpen) transport_->Close();
    const ExchangeResult result = SendCommand(c.transport ? transport_.get() : nullptr, control_, CMD_WRITE_WORKPARAM,
                                              std::span(data).first(c.count), 100);
    EXPECT_EQ(result.Code, c.expected);
    EXPECT_EQ(ReadLog(), "");
  }
  EXPECT_EQ(peer_.Receive(1, 50), Bytes{});
}

TEST_F(ExchangeTest, TakesAReplyAndLogsBothWays) {
  AnswerFromPump({ReplyFrame(0x00, {0xAB, 0xCD})});
  const ExchangeResult result = AskVersion(2000);
  ASSERT_EQ(result.Code, 0);
  EXPECT_EQ(result.Reply.Status, 0);
  ASSERT_EQ(result.Reply.Length, 2);
  EXPECT_EQ(result.Reply.Data[1], 0xCD);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("]Send 6 Byte\n     [0000H]02 00 01 F1 F0 03 \n"), std::string::npos) << log;
  EXPECT_NE(log.find("]Receive 8 Byte\n     [0000H]02 00 03 00 AB CD 65 03 \n"), std::string::npos) << log;
  EXPECT_LT(log.find("Send 6 Byte"), log.find("Receive 8 Byte"));
}

TEST_F(ExchangeTest, ALimitOfZeroOnlySends) {
  int passes = 0;
  control_.SetMessagePump([&] { ++passes; });
  const ExchangeResult result = AskVersion(0);
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(passes, 0) << "no wait";
  EXPECT_EQ(peer_.Receive(kVersionCommand.size()), kVersionCommand);
  EXPECT_EQ(Occurrences(ReadLog(), "Receive"), 0u);
  EXPECT_FALSE(control_.Busy());
}

TEST_F(ExchangeTest, GathersAReplyFromPiecesWithNoiseAhead) {
  const Bytes reply = ReplyFrame(0x00, Bytes(52, 0x30));
  AnswerFromPump({{0x41, 0x42, 0x43}, Bytes(reply.begin(), reply.begin() + 20), Bytes(reply.begin() + 20, reply.end())});
  const ExchangeResult result = AskVersion(2000);
  ASSERT_EQ(result.Code, 0);
  EXPECT_EQ(result.Reply.Length, 52);
  const std::string log = ReadLog();
  EXPECT_GE(Occurrences(log, "dwBytesRead"), 3u) << log;
  EXPECT_NE(log.find("]Receive 61 Byte\n     [0000H]41 42 43 02 00 35 00 30 "), std::string::npos) << log;
}

TEST_F(ExchangeTest, ANonZeroStatusIsStillAReply) {
  AnswerFromPump({ReplyFrame(0x03)});
  const ExchangeResult result = Send(CMD_READ_WORKPARAM, {}, 2000);
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(result.Reply.Status, 3);
  EXPECT_EQ(result.Reply.Length, 0);
  EXPECT_EQ(result.CodeOrStatus(), 3);
}

TEST_F(ExchangeTest, BytesWaitingBeforeTheCommandAreNotTakenForItsReply) {
  const Bytes stale = ReplyFrame(0x55, {1, 2, 3});
  peer_.Send(stale);
  ASSERT_TRUE(WaitFor([&] { return transport_->Port().BytesWaiting() == static_cast<int>(stale.size()); }));
  AnswerFromPump({ReplyFrame(0x00)});
  const ExchangeResult result = AskVersion(2000);
  ASSERT_EQ(result.Code, 0);
  EXPECT_EQ(result.Reply.Status, 0);
  EXPECT_EQ(result.Reply.Length, 0);
}

TEST_F(ExchangeTest, NoCompleteCorrectReplyTimesOut) {
  using Clock = std::chrono::steady_clock;
  Bytes badCheck = ReplyFrame(0x00, {7});
  badCheck[badCheck.size() - 2] ^= 0xFF;
  struct Case {
    std::vector<Bytes> answer;
    bool garbled;  // a reply came that never formed a valid frame
  };
  const Case cases[] = {{{}, false}, {{badCheck}, true}, {{Bytes(1100, 0x41)}, false}};  // silence, bad check, noise
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.empty() ? 0 : c.answer[0].size());
    AnswerFromPump(c.answer);
    const auto start = Clock::now();
    const ExchangeResult result = AskVersion(60);
    EXPECT_EQ(result.Code, ERR_TIMEOUT);
    EXPECT_EQ(result.Garbled, c.garbled);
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
  bool busyInside = false;
  control_.SetMessagePump([&] {
    ++passes;
    busyInside = control_.Busy();
  });
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const auto start = Clock::now();
  EXPECT_EQ(AskVersion(300).Code, ERR_TIMEOUT);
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
  EXPECT_TRUE(busyInside) << "busy while it waits";
  EXPECT_FALSE(control_.Busy()) << "and no longer once it is over";
}

TEST_F(ExchangeTest, TheTimeLimitIsInclusiveAndSurvivesTheTickWrapping) {
  uint32_t now = 0;
  control_.SetClock([&now] { return now; });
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
    control_.SetMessagePump([&, sent = false]() mutable {
      ++passes;
      now = kStart + c.elapsed;
      if (!sent && peer_.Receive(kVersionCommand.size()).size() == kVersionCommand.size()) {
        peer_.Send(ReplyFrame(0x00));
        sent = true;
      }
    });
    EXPECT_EQ(AskVersion(kLimit).Code, c.expected);
    if (c.expected == ERR_TIMEOUT) {
      EXPECT_EQ(passes, 1) << "the limit is passed on the first pass";
    }
  }
}

// Each row ends the wait from its third pass; the hang-up comes last, since
// its peer cannot come back.
TEST_F(ExchangeTest, TheWaitEndsOnAnAbortALostPortOrAHangUp) {
  struct Case {
    const char* name;
    std::function<void()> handler;
    int expected;
  };
  const Case cases[] = {
      {"abort requested", [this] { control_.RequestAbort(); }, ERR_ABORTED},
      {"port closed", [this] { transport_->Close(); }, ERR_PORT_NOT_OPEN},
      {"peer hung up", [this] { peer_.Vanish(); }, ERR_PORT_NOT_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!transport_->Port().IsOpen()) OpenTransport();
    control_.RequestAbort();  // left over from before: the exchange clears it when it starts
    int passes = 0;
    control_.SetMessagePump([&] {
      if (++passes == 3) c.handler();
    });
    EXPECT_EQ(AskVersion(2000).Code, c.expected);
    EXPECT_EQ(passes, 3) << "the wait ends on the pass that follows";
    EXPECT_FALSE(control_.AbortRequested());
  }
  EXPECT_EQ(Occurrences(ReadLog(), "Receive"), 0u);
}

// A line whose output stays stopped takes none of the frame within the write's
// limit (shortened here from its seconds): the command was not sent whole,
// and no reply is waited for.
TEST_F(ExchangeTest, AFrameNotWrittenWholeIsASendFailure) {
  // The port's own descriptor: it is held exclusively, so no other open of
  // the line is let in but root's.
  const int line = transport_->Port().Descriptor();
  ASSERT_EQ(tcflow(line, TCOOFF), 0);
  transport_->Port().SetWriteLimit(std::chrono::milliseconds(50));
  int passes = 0;
  control_.SetMessagePump([&] { ++passes; });
  EXPECT_EQ(AskVersion(2000).Code, ERR_SEND_FAILED);
  EXPECT_EQ(passes, 0) << "no wait for a reply";
  EXPECT_NE(ReadLog().find("]Send 6 Byte\n"), std::string::npos) << "logged as sent all the same";
  tcflow(line, TCOON);
}

TEST_F(ExchangeTest, ACommandForAPortThatHungUpIsNotSent) {
  peer_.Vanish();
  EXPECT_EQ(AskVersion(200).Code, ERR_PORT_NOT_OPEN);
  EXPECT_EQ(ReadLog(), "");
}

}  // namespace

}  // namespace tavrel
