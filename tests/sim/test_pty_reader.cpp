#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>

#include "protocol/exchange.h"
#include "sim/pty_reader.h"
#include "tests/sim/serial_end.h"
#include "tests/sim/sim_test_util.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

bool IsReply(const std::vector<uint8_t>& got) {
  Reply reply;
  return ParseReplyFrame(got, reply);
}

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class PtyReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reader_.Start());
    ASSERT_EQ(reader_.SlavePath().rfind("/dev/pts/", 0), 0u) << reader_.SlavePath();
  }
  PtyReader reader_;
};

TEST_F(PtyReaderTest, AnswersCommandsOnTheSerialEnd) {
  SerialEnd port(reader_.SlavePath());
  ASSERT_TRUE(port.IsOpen());

  Reply reply;
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  ASSERT_TRUE(ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply));
  EXPECT_EQ(reply.Length, kVersionReplyLength);

  const WorkParam pattern = PatternRecord();
  ASSERT_TRUE(port.Write(Command(CMD_WRITE_WORKPARAM, RecordBytes(pattern))));
  ASSERT_TRUE(ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply));
  EXPECT_EQ(reply.Status, kStatusOk);
  EXPECT_EQ(RecordBytes(reader_.Record()), RecordBytes(pattern));

  // A fault changed between commands applies to the next one.
  reader_.SetFaults(Made<ReaderFaults>([&](auto& f) { f.status = 7; }));
  ASSERT_TRUE(port.Write(Command(CMD_READ_WORKPARAM)));
  ASSERT_TRUE(ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply));
  EXPECT_EQ(reply.Status, 7);

  const auto frames = reader_.ReceivedFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2], Command(CMD_READ_WORKPARAM));
}

TEST_F(PtyReaderTest, ServesAgainAfterThePortIsClosedAndReopened) {
  {
    SerialEnd port(reader_.SlavePath());
    ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
    ASSERT_TRUE(IsReply(port.ReadUntil(IsReply, 1000)));
  }
  SerialEnd again(reader_.SlavePath());
  ASSERT_TRUE(again.IsOpen());
  ASSERT_TRUE(again.Write(Command(CMD_READ_WORKPARAM)));
  Reply reply;
  ASSERT_TRUE(ParseReplyFrame(again.ReadUntil(IsReply, 1000), reply));
  EXPECT_EQ(reply.Length, kWorkParamSize);
}

TEST_F(PtyReaderTest, SwipeSendsTheFormattedCard) {
  SerialEnd port(reader_.SlavePath());
  SimCard card;
  card.tracks[0] = SimTrack::Text("B1^A");
  card.tracks[1] = SimTrack::Text("1=2");
  reader_.Swipe(card);
  const std::vector<uint8_t> expected = Bytes("%B1^A?\r\n;1=2?\r\n");
  EXPECT_EQ(port.ReadCount(expected.size(), 1000), expected);
  EXPECT_TRUE(reader_.WaitIdle(1000));
}

TEST_F(PtyReaderTest, LateAndPiecewiseAnswersTakeTheirTime) {
  SerialEnd port(reader_.SlavePath());
  reader_.SetFaults(Made<ReaderFaults>([&](auto& f) { f.replyDelayMs = 120; }));
  auto start = Clock::now();
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  ASSERT_TRUE(IsReply(port.ReadUntil(IsReply, 1000)));
  EXPECT_GE(MillisecondsSince(start), 120);

  reader_.SetFaults(Made<ReaderFaults>([&](auto& f) { f.pieceSize = 10; f.piecePauseMs = 20; }));  // 58 bytes: 6 pieces, 5 pauses
  start = Clock::now();
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  std::vector<uint8_t> got = port.ReadCount(1, 1000);
  EXPECT_LT(got.size(), 58u);
  const std::vector<uint8_t> rest = port.ReadCount(58 - got.size(), 1000);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_TRUE(IsReply(got));
  EXPECT_GE(MillisecondsSince(start), 100);
}

TEST_F(PtyReaderTest, CardArrivesWhileTheCommandWaits) {
  SerialEnd port(reader_.SlavePath());
  SimCard card;
  card.tracks[1] = SimTrack::Text("99");
  reader_.SetFaults(Made<ReaderFaults>([&](auto& f) { f.cardDuringWait = card; }));
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  const std::vector<uint8_t> got = port.ReadUntil(IsReply, 1000);
  const std::vector<uint8_t> cardBytes = Bytes(";99?\r\n");
  ASSERT_GT(got.size(), cardBytes.size());
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 6), cardBytes);
  EXPECT_TRUE(IsReply(got));
}

TEST_F(PtyReaderTest, SilentReaderSendsNothing) {
  SerialEnd port(reader_.SlavePath());
  reader_.SetFaults(Made<ReaderFaults>([&](auto& f) { f.silent = true; }));
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  EXPECT_TRUE(port.ReadCount(1, 150).empty());
  EXPECT_EQ(reader_.ReceivedFrames().size(), 1u);
}

TEST_F(PtyReaderTest, VanishingMidAnswerHangsUpTheLine) {
  SerialEnd port(reader_.SlavePath());
  reader_.SetFaults(Made<ReaderFaults>([&](auto& f) { f.vanishAfterBytes = 5; }));
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  bool hungUp = false;
  const std::vector<uint8_t> got = port.ReadCount(100, 1000, &hungUp);
  EXPECT_EQ(got.size(), 5u);
  EXPECT_TRUE(hungUp);
  EXPECT_FALSE(reader_.Present());
}

TEST_F(PtyReaderTest, VanishClosesTheDevice) {
  const std::string path = reader_.SlavePath();
  {
    SerialEnd port(path);
    reader_.Vanish();
    bool hungUp = false;
    port.ReadCount(1, 500, &hungUp);
    EXPECT_TRUE(hungUp);
    EXPECT_FALSE(port.Write(Command(CMD_GET_VERSION)));
  }
  EXPECT_FALSE(reader_.Present());
  EXPECT_FALSE(SerialEnd(path).IsOpen());
}

class PtyReaderPlugTest : public CoreFixture {
 protected:
  // Where the link points; empty when there is no link.
  static std::string LinkTarget(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
  }
  static std::vector<uint8_t> ReadRecord(SerialEnd& port) {
    Reply reply;
    if (!port.Write(Command(CMD_READ_WORKPARAM)) || !ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply)) return {};
    return {reply.Data, reply.Data + reply.Length};
  }
};

TEST_F(PtyReaderPlugTest, UnpluggedAndPluggedInAgainOnANewEndWithTheLinkFollowingAndTheRecordKept) {
  const std::string link = TempPath("q350");
  PtyReader reader({}, link);
  ASSERT_TRUE(reader.Start());
  EXPECT_EQ(LinkTarget(link), reader.SlavePath());
  reader.SetRecord(PatternRecord());
  const std::string first = reader.SlavePath();

  SerialEnd port(link);
  ASSERT_TRUE(port.IsOpen());
  reader.Vanish();
  bool hungUp = false;
  port.ReadCount(1, 500, &hungUp);
  EXPECT_TRUE(hungUp);
  EXPECT_FALSE(reader.Present());
  struct stat info {};
  EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link goes with the device";

  ASSERT_TRUE(reader.Replug());
  EXPECT_TRUE(reader.Present());
  EXPECT_NE(reader.SlavePath(), first) << "the old end is still held open";
  EXPECT_EQ(LinkTarget(link), reader.SlavePath());
  SerialEnd again(link);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(ReadRecord(again), RecordBytes(PatternRecord()));

  // Plugged in again while present: the held end hangs up, a new one serves.
  ASSERT_TRUE(reader.Replug());
  again.ReadCount(1, 500, &hungUp);
  EXPECT_TRUE(hungUp);
  SerialEnd third(link);
  EXPECT_EQ(ReadRecord(third), RecordBytes(PatternRecord()));
}

TEST_F(PtyReaderPlugTest, AFileInTheLinksPlaceIsLeftAlone) {
  const std::string path = TempPath("notes");
  std::ofstream(path) << "keep";
  PtyReader reader({}, path);
  errno = 0;
  EXPECT_FALSE(reader.Start());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(FileBytes(path), Bytes("keep"));
}

TEST(PtyReaderWireTime, PacesBytesLikeA9600BaudLine) {
  PtyReader reader({.wireTime = true});
  ASSERT_TRUE(reader.Start());
  SerialEnd port(reader.SlavePath());
  const auto start = Clock::now();
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  ASSERT_TRUE(IsReply(port.ReadUntil(IsReply, 2000)));
  // 6 bytes in and 58 bytes out at about 1.04 ms a byte.
  EXPECT_GE(MillisecondsSince(start), 64);
}

}  // namespace

}  // namespace tavrel
