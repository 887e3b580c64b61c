// The command exchange against a scripted reader in memory: time limits to
// the millisecond, replies in pieces and behind filler, and the faults that
// end a wait, all on fake time.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/exchange.h"
#include "tests/support/scripted_transport.h"

namespace tavrel {

namespace {

using Bytes = std::vector<uint8_t>;
using Step = ScriptedTransport::Step;

Bytes Reply(uint8_t status, const Bytes& data = {}) {
  const size_t length = data.size() + 1;
  Bytes frame;
  frame.reserve(length + 5);
  frame.push_back(STX);
  frame.push_back(static_cast<uint8_t>(length >> 8));
  frame.push_back(static_cast<uint8_t>(length & 0xFF));
  frame.push_back(status);
  for (const uint8_t byte : data) frame.push_back(byte);
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  frame.push_back(ETX);
  return frame;
}

Bytes Part(const Bytes& bytes, size_t from, size_t to) { return Bytes(bytes.begin() + from, bytes.begin() + to); }

TEST(ScriptedExchange, EndsAtTheMomentTheReaderOrTheLimitDecides) {
  const Bytes reply = Reply(0x00, Bytes(124, 0x5A));
  Bytes badCheck = Reply(0x00, {7});
  badCheck[badCheck.size() - 2] ^= 0xFF;
  struct Case {
    const char* what;
    ScriptedTransport::Answer answer;
    uint32_t limit;
    int code;
    uint32_t endsAt;  // ms after the command
    bool garbled = false;
  };
  const Case cases[] = {
      {"a reply within the limit", {{{1500, reply}}}, 2000, 0, 1500},
      {"a reply at the limit itself", {{{2000, reply}}}, 2000, 0, 2000},
      {"a reply a moment too late", {{{2001, reply}}}, 2000, ERR_TIMEOUT, 2001},
      {"the version's limit", {{{150, reply}}}, kVersionTimeoutMs, 0, 150},
      {"past the version's limit", {{{250, reply}}}, kVersionTimeoutMs, ERR_TIMEOUT, 201},
      {"in pieces, the last in time", {{{100, Part(reply, 0, 7)}, {1999, Part(reply, 7, reply.size())}}}, 2000, 0, 1999},
      {"in pieces, the last too late",
       {{{100, Part(reply, 0, 7)}, {2100, Part(reply, 7, reply.size())}}},
       2000,
       ERR_TIMEOUT,
       2001,
       true},
      {"noise, then the reply", {{{10, {0x41, 0x42}}, {20, reply}}}, 2000, 0, 20},
      {"a wrong check byte", {{{10, badCheck}}}, 300, ERR_TIMEOUT, 301, true},
      {"silence", {}, 300, ERR_TIMEOUT, 301},
      {"the device lost while waiting", {{{700, {}, ERR_PORT_NOT_OPEN}}}, 2000, ERR_PORT_NOT_OPEN, 700},
      {"bytes that came before the loss are still taken", {{{5, reply}, {5, {}, ERR_PORT_NOT_OPEN}}}, 2000, 0, 5},
      {"a send that fails", {{}, ERR_SEND_FAILED}, 2000, ERR_SEND_FAILED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTime time;
    ExchangeControl control;
    time.Drive(control);
    ScriptedTransport transport(time);
    transport.Script({c.answer});
    const ExchangeResult result = SendCommand(&transport, control, CMD_READ_WORKPARAM, {}, c.limit);
    EXPECT_EQ(result.Code, c.code);
    EXPECT_EQ(result.Garbled, c.garbled);
    EXPECT_EQ(time.Now(), c.endsAt);
    if (c.code == 0) {
      EXPECT_EQ(Bytes(result.Reply.Data, result.Reply.Data + result.Reply.Length), Part(reply, 4, 128));
    }
    ASSERT_EQ(transport.Sent().size(), 1u);
    EXPECT_EQ(transport.Sent()[0], (Bytes{0x02, 0x00, 0x01, 0x0F, 0x0E, 0x03}));
  }
}

// The largest command the frame holds goes out whole; one byte more is
// refused before anything is sent.
TEST(ScriptedExchange, SendsTheLargestCommandAndRefusesOneByteMore) {
  FakeTime time;
  ExchangeControl control;
  time.Drive(control);
  ScriptedTransport transport(time);
  transport.Script({{{{1, Reply(0x00)}}}, {{{1, Reply(0x00)}}}});
  const Bytes data(kMaxCommandData + 1, 0x11);

  EXPECT_EQ(SendCommand(&transport, control, CMD_WRITE_WORKPARAM, std::span(data).first(kMaxCommandData), 100).Code, 0);
  ASSERT_EQ(transport.Sent().size(), 1u);
  EXPECT_EQ(transport.Sent()[0].size(), kMaxCommandData + 6);

  EXPECT_EQ(SendCommand(&transport, control, CMD_WRITE_WORKPARAM, data, 100).Code, ERR_ABORTED);
  EXPECT_EQ(transport.Sent().size(), 1u) << "nothing sent";
}

// A HID reader fills the reports it is asked for with zeros until its reply
// is ready: more filler than the wait's buffer holds is let go.
TEST(ScriptedExchange, FillerAheadOfTheReplyIsLetGoWhereTheLinkSaysSo) {
  const Bytes reply = Reply(0x00, {1, 2, 3});
  for (const bool dropsFiller : {true, false}) {
    SCOPED_TRACE(dropsFiller);
    FakeTime time;
    ExchangeControl control;
    time.Drive(control);
    ScriptedTransport transport(time, dropsFiller);
    std::vector<Step> steps;
    for (uint32_t at = 1; at <= 30; ++at) steps.push_back({at, Bytes(64, 0x00)});
    steps.push_back({31, reply});
    transport.Script({{steps}});
    const ExchangeResult result = SendCommand(&transport, control, CMD_GET_VERSION, {}, 200);
    EXPECT_EQ(result.Code, dropsFiller ? 0 : ERR_TIMEOUT);
    EXPECT_LE(transport.Taken(), dropsFiller ? 30 * 64 + reply.size() : 1024) << "never beyond the wait's buffer";
  }
}

}  // namespace

}  // namespace tavrel
