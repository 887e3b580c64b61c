#include <cstring>
#include <string>

#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "protocol/reader_version.h"
#include "reader/reader_connection.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/core_fixture.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

class ReaderVersionTest : public CoreFixture {};

// A version reply: header bytes, then the two 24-byte text fields.
Reply VersionReply(const std::string& hardware, const std::string& firmware) {
  Reply reply{};
  reply.Length = kVersionReplyLength;
  std::memset(reply.Data, 0x7E, 4);
  std::memcpy(reply.Data + 4, hardware.data(), hardware.size());
  std::memcpy(reply.Data + 28, firmware.data(), firmware.size());
  return reply;
}

TEST_F(ReaderVersionTest, TextsEndAtTheirFirstNulOrTheirField) {
  struct Case {
    std::string hardware, firmware;  // as stored, at most 24 bytes each
    std::string wantHardware, wantFirmware;
  };
  const Case cases[] = {
      {"Q350-HW", "FW 1.4", "Q350-HW", "FW 1.4"},
      {"ABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrstuvwx", "ABCDEFGHIJKLMNOPQRSTUVWX",
       "abcdefghijklmnopqrstuvwx"},
      {std::string("AB\0CD", 5), "", "AB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantHardware);
    const std::optional<ReaderVersion> version = DecodeVersionReply(VersionReply(c.hardware, c.firmware));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Hardware, c.wantHardware);
    EXPECT_EQ(version->Firmware, c.wantFirmware);
  }
}

TEST_F(ReaderVersionTest, OnlyStatusZeroWith52BytesCounts) {
  struct Case {
    uint8_t status;
    uint16_t length;
  };
  for (const Case c : {Case{3, 52}, Case{0, 51}, Case{0, 53}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << int{c.status} << "/" << c.length);
    Reply reply = VersionReply("HW", "FW");
    reply.Status = c.status;
    reply.Length = c.length;
    EXPECT_FALSE(DecodeVersionReply(reply));
  }
}

TEST_F(ReaderVersionTest, ARequestWithoutALinkGivesTheExchangeCode) {
  ReaderConnection connection{TestReaderContext(Log())};
  const VersionQuery query = connection.RequestReaderVersion();
  EXPECT_EQ(query.Code(), ERR_NO_INTERFACE);
  EXPECT_FALSE(query.Version);
}

TEST_F(ReaderVersionTest, AFullWidthTextComesThroughTheLinkWhole) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ready());
  ReaderConnection connection{TestReaderContext(Log())};
  ASSERT_TRUE(connection.OpenSerial(peer.SlavePath()).Usable());
  Bytes data(52, 0);
  const std::string hardware = "ABCDEFGHIJKLMNOPQRSTUVWX";  // fills its field: no NUL
  std::copy(hardware.begin(), hardware.end(), data.begin() + 4);
  data[28] = 'F';
  data[29] = 'W';
  connection.SetMessagePump([&] {
    if (peer.TakeAvailable().size() == 6) peer.Send(ReplyFrame(0x00, data));
  });
  const VersionQuery query = connection.RequestReaderVersion();
  EXPECT_EQ(query.Code(), 0);
  ASSERT_TRUE(query.Version);
  EXPECT_EQ(query.Version->Hardware, hardware);
  EXPECT_EQ(query.Version->Firmware, "FW");
}

}  // namespace

}  // namespace tavrel
