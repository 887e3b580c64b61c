#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "protocol/exchange.h"
#include "sim/reader_model.h"
#include "tests/sim/sim_test_util.h"

namespace tavrel {

namespace {

std::vector<uint8_t> Joined(const ReplyPlan& plan) {
  std::vector<uint8_t> all;
  for (const PlanStep& step : plan.steps) all.insert(all.end(), step.bytes.begin(), step.bytes.end());
  return all;
}

TEST(ReaderModel, VersionReplyCarriesBothTextsInTheirFields) {
  ReaderModel model;
  Reply reply;
  ASSERT_TRUE(ParseReplyFrame(model.Answer(Command(CMD_GET_VERSION)), reply));
  EXPECT_EQ(reply.Status, kStatusOk);
  ASSERT_EQ(reply.Length, kVersionReplyLength);
  EXPECT_EQ(0, std::memcmp(reply.Data, kVersionHeader, 4));
  EXPECT_EQ(FieldText(reply.Data + 4, 24), model.HardwareVersion());
  EXPECT_EQ(FieldText(reply.Data + 28, 24), model.FirmwareVersion());
  EXPECT_FALSE(model.HardwareVersion().empty());
  EXPECT_FALSE(model.FirmwareVersion().empty());
}

TEST(ReaderModel, WrittenRecordIsReadBackAndDefaultRestoresIt) {
  ReaderModel model;
  Reply reply;
  const WorkParam pattern = PatternRecord();
  ASSERT_TRUE(ParseReplyFrame(model.Answer(Command(CMD_WRITE_WORKPARAM, RecordBytes(pattern))), reply));
  EXPECT_EQ(reply.Status, kStatusOk);
  EXPECT_EQ(reply.Length, 0);

  ASSERT_TRUE(ParseReplyFrame(model.Answer(Command(CMD_READ_WORKPARAM)), reply));
  EXPECT_EQ(reply.Status, kStatusOk);
  ASSERT_EQ(reply.Length, kWorkParamSize);
  EXPECT_EQ(0, std::memcmp(reply.Data, &pattern, kWorkParamSize));

  ASSERT_TRUE(ParseReplyFrame(model.Answer(Command(CMD_SET_DEFAULT)), reply));
  EXPECT_EQ(reply.Status, kStatusOk);
  EXPECT_EQ(RecordBytes(model.Record()), RecordBytes(DefaultWorkParam()));
}

TEST(ReaderModel, RefusesWritesOfAnyOtherSizeAndUnknownCommands) {
  Reply reply;
  const WorkParam pattern = PatternRecord();
  const std::vector<uint8_t> full = RecordBytes(pattern);
  for (const size_t count : {size_t{0}, size_t{1}, size_t{123}, size_t{125}}) {
    ReaderModel model;
    std::vector<uint8_t> data(full.begin(), full.begin() + std::min(count, full.size()));
    data.resize(count, 0x55);
    ASSERT_TRUE(ParseReplyFrame(model.Answer(Command(CMD_WRITE_WORKPARAM, data)), reply)) << count;
    EXPECT_NE(reply.Status, kStatusOk) << count;
    EXPECT_EQ(RecordBytes(model.Record()), RecordBytes(DefaultWorkParam())) << count;
  }
  ReaderModel model;
  for (const uint8_t command : {uint8_t{0x00}, uint8_t{0x0C}, uint8_t{0x10}, uint8_t{0xF2}}) {
    ASSERT_TRUE(ParseReplyFrame(model.Answer(Command(command)), reply));
    EXPECT_NE(reply.Status, kStatusOk) << int{command};
  }
}

// Each fault, set alone, against the plan for one command.
TEST(ReaderModel, FaultsShapeThePlan) {
  struct Case {
    const char* name;
    ReaderFaults faults;
    uint8_t command;
    std::function<void(const ReplyPlan&, ReaderModel&)> check;
  };
  SimCard card;
  card.tracks[1] = SimTrack::Text("1234");
  const std::vector<uint8_t> cleanVersion = ReaderModel().Answer(Command(CMD_GET_VERSION));

  const Case cases[] = {
      {"silent", Made<ReaderFaults>([&](auto& f) { f.silent = true; }), CMD_GET_VERSION,
       [](const ReplyPlan& plan, ReaderModel&) {
         EXPECT_TRUE(plan.steps.empty());
         EXPECT_FALSE(plan.vanish);
       }},
      {"late", Made<ReaderFaults>([&](auto& f) { f.replyDelayMs = 150; }), CMD_GET_VERSION,
       [&](const ReplyPlan& plan, ReaderModel&) {
         ASSERT_EQ(plan.steps.size(), 1u);
         EXPECT_EQ(plan.steps[0].delayMs, 150u);
         EXPECT_EQ(plan.steps[0].bytes, cleanVersion);
       }},
      {"pieces", Made<ReaderFaults>([&](auto& f) { f.pieceSize = 20; f.piecePauseMs = 30; }), CMD_GET_VERSION,
       [&](const ReplyPlan& plan, ReaderModel&) {
         ASSERT_EQ(plan.steps.size(), 3u);  // 58 bytes: 20, 20, 18
         EXPECT_EQ(plan.steps[0].delayMs, 0u);
         EXPECT_EQ(plan.steps[1].delayMs, 30u);
         EXPECT_EQ(plan.steps[2].bytes.size(), 18u);
         EXPECT_EQ(Joined(plan), cleanVersion);
       }},
      {"noise", Made<ReaderFaults>([&](auto& f) { f.noise = {0x41, 0x00, 0xFF}; }), CMD_GET_VERSION,
       [&](const ReplyPlan& plan, ReaderModel&) {
         Reply reply;
         const std::vector<uint8_t> all = Joined(plan);
         ASSERT_EQ(all.size(), cleanVersion.size() + 3);
         EXPECT_EQ(std::vector<uint8_t>(all.begin() + 3, all.end()), cleanVersion);
         EXPECT_TRUE(ParseReplyFrame(all, reply));
       }},
      {"bad check", Made<ReaderFaults>([&](auto& f) { f.badCheck = true; }), CMD_GET_VERSION,
       [&](const ReplyPlan& plan, ReaderModel&) {
         Reply reply;
         const std::vector<uint8_t> all = Joined(plan);
         ASSERT_EQ(all.size(), cleanVersion.size());
         EXPECT_NE(all[all.size() - 2], cleanVersion[cleanVersion.size() - 2]);
         EXPECT_FALSE(ParseReplyFrame(all, reply));
       }},
      {"status", Made<ReaderFaults>([&](auto& f) { f.status = 3; }), CMD_WRITE_WORKPARAM,
       [](const ReplyPlan& plan, ReaderModel& model) {
         Reply reply;
         ASSERT_TRUE(ParseReplyFrame(Joined(plan), reply));
         EXPECT_EQ(reply.Status, 3);
         EXPECT_EQ(reply.Length, 0);
         EXPECT_EQ(RecordBytes(model.Record()), RecordBytes(DefaultWorkParam()));
       }},
      {"short data", Made<ReaderFaults>([&](auto& f) { f.dataLength = 123; }), CMD_READ_WORKPARAM,
       [](const ReplyPlan& plan, ReaderModel&) {
         Reply reply;
         ASSERT_TRUE(ParseReplyFrame(Joined(plan), reply));
         EXPECT_EQ(reply.Status, kStatusOk);
         EXPECT_EQ(reply.Length, 123);
       }},
      {"long data", Made<ReaderFaults>([&](auto& f) { f.dataLength = 385; }), CMD_GET_VERSION,
       [](const ReplyPlan& plan, ReaderModel&) {
         Reply reply;
         const std::vector<uint8_t> all = Joined(plan);
         EXPECT_EQ(all.size(), 385u + 6);
         EXPECT_FALSE(ParseReplyFrame(all, reply));  // more than a reply may carry
       }},
      // `fault length N` takes any number: past what a frame's length field
      // counts, the reply is as long as a frame can be.
      {"data beyond a frame", Made<ReaderFaults>([&](auto& f) { f.dataLength = SIZE_MAX; }), CMD_GET_VERSION,
       [](const ReplyPlan& plan, ReaderModel&) {
         const std::vector<uint8_t> all = Joined(plan);
         ASSERT_EQ(all.size(), 0xFFFEu + 6);
         EXPECT_EQ(all[1], 0xFF);
         EXPECT_EQ(all[2], 0xFF);
         EXPECT_EQ(all.back(), ETX);
       }},
      {"card during wait", Made<ReaderFaults>([&](auto& f) { f.cardDuringWait = card; }), CMD_GET_VERSION,
       [&](const ReplyPlan& plan, ReaderModel&) {
         ASSERT_EQ(plan.steps.size(), 2u);
         ASSERT_TRUE(plan.steps[0].card.has_value());
         EXPECT_EQ(plan.steps[0].card->tracks[1].data, "1234");
         EXPECT_EQ(plan.steps[1].bytes, cleanVersion);
       }},
      {"vanish", Made<ReaderFaults>([&](auto& f) { f.noise = {0x55, 0x55}; f.vanishAfterBytes = 10; }), CMD_GET_VERSION,
       [&](const ReplyPlan& plan, ReaderModel& model) {
         EXPECT_TRUE(plan.vanish);
         const std::vector<uint8_t> all = Joined(plan);
         ASSERT_EQ(all.size(), 10u);
         EXPECT_EQ(std::vector<uint8_t>(all.begin() + 2, all.end()),
                   std::vector<uint8_t>(cleanVersion.begin(), cleanVersion.begin() + 8));
         // Spent on that answer: the next is whole, the other faults still apply.
         const ReplyPlan next = model.Respond(Command(CMD_GET_VERSION));
         EXPECT_FALSE(next.vanish);
         std::vector<uint8_t> noisyVersion = {0x55, 0x55};
         noisyVersion.insert(noisyVersion.end(), cleanVersion.begin(), cleanVersion.end());
         EXPECT_EQ(Joined(next), noisyVersion);
       }},
      {"corrupt store", Made<ReaderFaults>([&](auto& f) { f.corruptStoreAt = 40; }), CMD_WRITE_WORKPARAM,
       [](const ReplyPlan& plan, ReaderModel& model) {
         Reply reply;
         ASSERT_TRUE(ParseReplyFrame(Joined(plan), reply));
         EXPECT_EQ(reply.Status, kStatusOk);
         std::vector<uint8_t> expected = RecordBytes(PatternRecord());
         expected[40] ^= 0xFF;
         EXPECT_EQ(RecordBytes(model.Record()), expected);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderModel model;
    model.SetFaults(c.faults);
    const std::vector<uint8_t> data =
        c.command == CMD_WRITE_WORKPARAM ? RecordBytes(PatternRecord()) : std::vector<uint8_t>{};
    const ReplyPlan plan = model.Respond(Command(c.command, data));
    c.check(plan, model);
  }
}

TEST(ReaderModel, WellBehavedPlanIsOneImmediateReply) {
  ReaderModel model;
  const ReplyPlan plan = model.Respond(Command(CMD_READ_WORKPARAM));
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].delayMs, 0u);
  EXPECT_FALSE(plan.vanish);
  EXPECT_EQ(plan.steps[0].bytes.size(), kWorkParamSize + 6);
}

TEST(CommandSplitter, FindsWholeFramesInPiecesNoiseAndFalseStarts) {
  const std::vector<uint8_t> version = Command(CMD_GET_VERSION);
  const std::vector<uint8_t> write = Command(CMD_WRITE_WORKPARAM, RecordBytes(PatternRecord()));
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  std::vector<uint8_t> badCheck = version;
  badCheck[4] ^= 1;
  std::vector<uint8_t> noEnd = version;
  noEnd[5] = 0x04;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t piece;  // fed in pieces of this size
    std::vector<std::vector<uint8_t>> frames;
  };
  const Case cases[] = {
      {"whole", version, 100, {version}},
      {"byte by byte", write, 1, {write}},
      {"two frames with noise around", join({{0x41, 0x0D}, version, {0xFF, 0x00}, write, {0x0A}}), 7, {version, write}},
      {"start byte in noise with length 0", join({{0x02, 0x00, 0x00}, version}), 3, {version}},
      {"start byte in noise with a length too long", join({{0x02, 0xFF, 0xFF}, version}), 2, {version}},
      {"false start swallowing the real frame", join({{0x02, 0x00, 0x04, 0x33}, version}), 5, {version}},
      {"wrong check byte", join({badCheck, version}), 4, {version}},
      {"no end byte", noEnd, 6, {}},
      {"only garbage", {0x00, 0x03, 0xFF, 0x7E, 0x03}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSplitter splitter;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < c.bytes.size(); at += c.piece) {
      const size_t n = std::min(c.piece, c.bytes.size() - at);
      for (auto& frame : splitter.Feed(std::span(c.bytes).subspan(at, n))) frames.push_back(frame);
    }
    EXPECT_EQ(frames, c.frames);
  }
}

TEST(CommandSplitter, HostileBytesStayBoundedAndYieldOnlyWellFormedFrames) {
  std::mt19937 random(1234);
  CommandSplitter splitter;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> chunk(random() % 300);
    // Plenty of start bytes and small lengths, so false starts are common.
    for (auto& b : chunk) b = random() % 4 == 0 ? STX : static_cast<uint8_t>(random() % 8 == 0 ? 0 : random());
    for (const auto& frame : splitter.Feed(chunk)) {
      ASSERT_GE(frame.size(), 6u);
      ASSERT_EQ(frame.front(), STX);
      ASSERT_EQ(frame.back(), ETX);
      ASSERT_EQ(frame.size(), static_cast<size_t>(frame[1] << 8 | frame[2]) + 5);
      uint8_t check = 0;
      for (size_t i = 1; i < frame.size() - 2; ++i) check ^= frame[i];
      ASSERT_EQ(check, frame[frame.size() - 2]);
    }
    ASSERT_LE(splitter.Buffered(), kMaxCommandFrame);
  }
  // After the storm and a quiet line, a real command still gets through.
  splitter.Clear();
  const std::vector<uint8_t> version = Command(CMD_GET_VERSION);
  EXPECT_EQ(splitter.Feed(version), std::vector<std::vector<uint8_t>>{version});
}

}  // namespace

}  // namespace tavrel
