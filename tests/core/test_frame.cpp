#include <gtest/gtest.h>

#include <vector>

#include "protocol/frame.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Build(uint8_t command, const Bytes& data) {
  CommandFrame frame;
  const size_t size = BuildCommandFrame(command, data, frame);
  return Bytes(frame.begin(), frame.begin() + static_cast<long>(size));
}

// A well-formed reply frame with `status` and `data`, built independently of the codec.
Bytes ReplyFrame(uint8_t status, const Bytes& data) {
  const size_t length = data.size() + 1;
  Bytes frame;
  frame.reserve(data.size() + 6);
  for (uint8_t b : {STX, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF), status}) frame.push_back(b);
  for (uint8_t b : data) frame.push_back(b);
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  frame.push_back(ETX);
  return frame;
}

class FrameTest : public CoreFixture {
 protected:
  bool Parse(const Bytes& bytes) { return ParseReplyFrame(bytes, parsed); }

  Reply parsed;  // what the last Parse() unpacked
};

TEST_F(FrameTest, BuildsTheWorkedExamples) {
  EXPECT_EQ(Build(0xF1, {}), (Bytes{0x02, 0x00, 0x01, 0xF1, 0xF0, 0x03}));
  EXPECT_EQ(Build(0x0F, {}), (Bytes{0x02, 0x00, 0x01, 0x0F, 0x0E, 0x03}));

  const Bytes record(124, 0x5A);
  const Bytes write = Build(0x0E, record);
  ASSERT_EQ(write.size(), 130u);
  EXPECT_EQ(write[1], 0x00);
  EXPECT_EQ(write[2], 0x7D);
  EXPECT_EQ(write, ReplyFrame(0x0E, record));  // same layout as any frame
}

TEST_F(FrameTest, RefusesMoreThan388DataBytes) {
  CommandFrame frame;
  frame.fill(0xEE);
  EXPECT_EQ(BuildCommandFrame(0x0E, Bytes(388, 1), frame), 394u);
  EXPECT_EQ(frame[393], ETX);
  frame.fill(0xEE);
  EXPECT_EQ(BuildCommandFrame(0x0E, Bytes(389, 1), frame), 0u);
  EXPECT_EQ(frame[0], 0xEE) << "nothing is built for a refused command";
}

TEST_F(FrameTest, AcceptsWellFormedReplies) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint8_t status;
    uint16_t length;
  };
  const Case cases[] = {
      {"empty reply", {0x02, 0x00, 0x01, 0x00, 0x01, 0x03}, 0, 0},
      {"noise ahead", {0x41, 0x42, 0x43, 0x02, 0x00, 0x01, 0x00, 0x01, 0x03}, 0, 0},
      {"byte between check and end", {0x02, 0x00, 0x01, 0x00, 0x01, 0xFF, 0x03}, 0, 0},
      {"bytes after the end", {0x02, 0x00, 0x01, 0x07, 0x06, 0x03, 0x99, 0x02}, 7, 0},
      {"384 data bytes", ReplyFrame(0x00, Bytes(384, 0x33)), 0, 384},
      {"status with data", ReplyFrame(0x05, {1, 2, 3}), 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Parse(c.bytes));
    EXPECT_EQ(parsed.Status, c.status);
    EXPECT_EQ(parsed.Length, c.length);
  }
  ASSERT_TRUE(Parse(ReplyFrame(0x00, {9, 8, 7})));
  EXPECT_EQ(parsed.Data[0], 9);
  EXPECT_EQ(parsed.Data[2], 7);
}

TEST_F(FrameTest, RejectsBadOrIncompleteReplies) {
  Bytes badCheck = ReplyFrame(0x00, {1, 2, 3});
  badCheck[badCheck.size() - 2] ^= 0x10;
  Bytes zeroLength = {0x02, 0x00, 0x00, 0x00};
  zeroLength.insert(zeroLength.end(), 600, 0x00);
  zeroLength.push_back(0x03);
  const Bytes noEnd = {0x02, 0x00, 0x01, 0x00, 0x01};

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"wrong check byte", badCheck},
      {"385 data bytes", ReplyFrame(0x00, Bytes(385, 0x33))},
      {"length field 0", zeroLength},
      {"no end byte yet", noEnd},
      {"nothing", {}},
      {"noise only", {0x41, 0x03, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Parse(c.bytes));
  }
}

TEST_F(FrameTest, AFrameInPiecesParsesOnceWhole) {
  const Bytes whole = ReplyFrame(0x00, {0x10, 0x20, 0x30, 0x40});
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    EXPECT_FALSE(Parse(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)))) << cut;
  }
  EXPECT_TRUE(Parse(whole));
  EXPECT_EQ(parsed.Length, 4);
}

TEST_F(FrameTest, EveryParseStartsFromAClearedReply) {
  ASSERT_TRUE(Parse(ReplyFrame(0x09, Bytes(50, 0x77))));
  EXPECT_FALSE(Parse({0x02, 0x00, 0x05}));
  EXPECT_EQ(parsed.Length, 0);
  EXPECT_EQ(parsed.Status, 0);
  for (uint8_t b : parsed.Data) ASSERT_EQ(b, 0);
}

}  // namespace

}  // namespace tavrel
