/*
 * Checks that a simulated reader's serial end and its USB-HID device lead to one work parameter
 * record. SerialCommand and HidCommand share one signature, so a table of cases can swap them as
 * writer and reader. Each opens its link, sends one frame, unpacks the reply and lets go of the
 * link on return. A further test writes the record over USB-HID and reads a swipe at the serial
 * end.
 */
#include <gtest/gtest.h>

#include "protocol/exchange.h"
#include "sim/simulated_readers.h"
#include "tests/sim/feature_reports.h"
#include "tests/sim/serial_end.h"
#include "tests/sim/sim_test_util.h"

namespace tavrel {

namespace {

// Read from default-constructed options, so a changed default reaches both the sending and the
// fetching call below.
constexpr size_t kFeatureLength = SimHidOptions{}.featureReportLength;

bool IsReply(const std::vector<uint8_t>& got) {
  Reply reply;
  return ParseReplyFrame(got, reply);
}

// One command over the serial end, its reply unpacked into `reply`.
bool SerialCommand(SimulatedReaders& readers, const std::vector<uint8_t>& frame, Reply& reply) {
  SerialEnd port(readers.SerialPath());
  // The chain stops at the first step that fails. Callers reuse one `reply` for several commands,
  // so they must check the result before they look at it.
  return port.IsOpen() && port.Write(frame) && ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply);
}

// One command over the HID reader, its reply unpacked into `reply`.
bool HidCommand(SimulatedReaders& readers, const std::vector<uint8_t>& frame, Reply& reply) {
  int error = 0;
  auto device = readers.Hid().Open(kSimReaderPath, HidAccess::ReadWrite, error);
  return device && SendFrame(*device, frame, kFeatureLength) && FetchReply(*device, kFeatureLength, reply);
}

using Front = bool (*)(SimulatedReaders&, const std::vector<uint8_t>&, Reply&);

// The one reader behind both links holds one record: what one link writes or
// resets, the other reads back, and the serial swipe follows it.
TEST(SimulatedReaders, BothLinksReachTheSameRecord) {
  struct Case {
    const char* name;
    Front writer;
    Front reader;
  };
  const Case cases[] = {
      {"written on serial, read on USB-HID", SerialCommand, HidCommand},
      {"written on USB-HID, read on serial", HidCommand, SerialCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedReaders readers;
    ASSERT_TRUE(readers.Start());
    const WorkParam pattern = PatternRecord();
    Reply reply;
    ASSERT_TRUE(c.writer(readers, Command(CMD_WRITE_WORKPARAM, RecordBytes(pattern)), reply));
    ASSERT_EQ(reply.Status, kStatusOk);
    ASSERT_TRUE(c.reader(readers, Command(CMD_READ_WORKPARAM), reply));
    // Checked before the vector is built, which takes kWorkParamSize bytes from the reply whatever
    // its length.
    ASSERT_EQ(reply.Length, kWorkParamSize);
    EXPECT_EQ(std::vector<uint8_t>(reply.Data, reply.Data + kWorkParamSize), RecordBytes(pattern));

    // The record held at this point is the pattern, so the defaults read next come from the reset
    // and not from the reader's start.
    ASSERT_TRUE(c.writer(readers, Command(CMD_SET_DEFAULT), reply));
    ASSERT_EQ(reply.Status, kStatusOk);
    ASSERT_TRUE(c.reader(readers, Command(CMD_READ_WORKPARAM), reply));
    ASSERT_EQ(reply.Length, kWorkParamSize);
    EXPECT_EQ(std::vector<uint8_t>(reply.Data, reply.Data + kWorkParamSize), RecordBytes(DefaultWorkParam()));
  }
}

TEST(SimulatedReaders, SerialSwipeFollowsARecordWrittenOnUsbHid) {
  SimulatedReaders readers;
  ASSERT_TRUE(readers.Start());
  WorkParam record = DefaultWorkParam();
  SetOptionField(record, OptionField::StxEtx, 1);
  SetOptionField(record, OptionField::TrackOrder, 2);
  Reply reply;
  ASSERT_TRUE(HidCommand(readers, Command(CMD_WRITE_WORKPARAM, RecordBytes(record)), reply));
  ASSERT_EQ(reply.Status, kStatusOk);

  SerialEnd port(readers.SerialPath());
  ASSERT_TRUE(port.IsOpen());
  SimCard card;
  // Index 1 is track 2, and its text carries no sentinels: the `;`, `?` and CR LF expected below
  // are added on output.
  card.tracks[1] = SimTrack::Text("4111=25");
  readers.Swipe(card);
  const std::vector<uint8_t> expected = Bytes("\x02;4111=25?\r\n\x03");
  EXPECT_EQ(port.ReadCount(expected.size(), 1000), expected);
}

}  // namespace

}  // namespace tavrel
