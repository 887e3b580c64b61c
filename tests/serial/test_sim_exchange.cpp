#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/exchange.h"
#include "protocol/reader_version.h"
#include "reader/reader_connection.h"
#include "reader/swipe_reader.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "tests/support/core_fixture.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

// The whole road through the serial link to the simulated reader and back.
class SimExchangeTest : public CoreFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    reader_ = std::make_unique<PtyReader>(PtyReaderOptions{.wireTime = GetParam()});
    ASSERT_TRUE(reader_->Start());
    ASSERT_TRUE(connection_.OpenSerial(reader_->SlavePath()).Usable());
  }
  void TearDown() override {
    connection_.Close();
    CoreFixture::TearDown();
    reader_.reset();
  }

  std::unique_ptr<PtyReader> reader_;
  ReaderConnection connection_{TestReaderContext(Log())};
};

bool SameRecord(const void* a, const void* b) { return std::memcmp(a, b, kWorkParamSize) == 0; }

TEST_P(SimExchangeTest, VersionQueryReadsBothTexts) {
  const VersionQuery query = connection_.RequestReaderVersion();
  EXPECT_EQ(query.Code(), 0);
  ASSERT_TRUE(query.Version);
  const ReaderModel model;
  EXPECT_EQ(query.Version->Hardware, model.HardwareVersion());
  EXPECT_EQ(query.Version->Firmware, model.FirmwareVersion());
}

TEST_P(SimExchangeTest, AWrittenRecordReadsBackUnchanged) {
  WorkParam record = DefaultWorkParam();
  // Flow-control characters and frame bytes inside the data must pass untouched.
  const uint8_t prefix[] = {0x11, 0x13, 0x02, 0x03, 0x0D, 0x0A, 0xFF};
  record.PrefixLength = sizeof prefix;
  std::memcpy(record.Prefix, prefix, sizeof prefix);
  const WorkParam defaults = DefaultWorkParam();
  ASSERT_FALSE(SameRecord(&record, &defaults));

  ASSERT_EQ(connection_.WriteWorkParam(record).CodeOrStatus(), 0);
  const WorkParam stored = reader_->Record();
  EXPECT_TRUE(SameRecord(&stored, &record));

  const RecordRead read = connection_.ReadWorkParam();
  ASSERT_EQ(read.Code, 0);
  ASSERT_TRUE(read.Record);
  EXPECT_TRUE(SameRecord(&*read.Record, &record));
}

TEST_P(SimExchangeTest, SetDefaultRestoresTheDefaultRecord) {
  WorkParam changed = DefaultWorkParam();
  changed.HidMode = changed.HidMode == kHidModeKeyboard ? kHidModeCompliant : kHidModeKeyboard;
  reader_->SetRecord(changed);

  const ExchangeResult result = connection_.RestoreDefaults();
  ASSERT_EQ(result.Code, 0);
  EXPECT_EQ(result.Reply.Status, 0);
  const RecordRead read = connection_.ReadWorkParam();
  ASSERT_EQ(read.Code, 0);
  ASSERT_TRUE(read.Record);
  const WorkParam defaults = DefaultWorkParam();
  EXPECT_TRUE(SameRecord(&*read.Record, &defaults));
  EXPECT_EQ(reader_->ReceivedFrames().size(), 2u);
}

// Two threads on one connection: each request waits for the one under way, so
// no frame or reply of one is mixed into the other's.
TEST_P(SimExchangeTest, RequestsFromTwoThreadsTakeTurns) {
  const int kRounds = GetParam() ? 3 : 15;
  const WorkParam defaults = DefaultWorkParam();
  int versionsRead = 0;
  int recordsRead = 0;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      const VersionQuery query = connection_.RequestReaderVersion();
      if (query.Code() == 0 && query.Version) ++versionsRead;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    const RecordRead read = connection_.ReadWorkParam();
    if (read.Code == 0 && read.Record && SameRecord(&*read.Record, &defaults)) ++recordsRead;
  }
  other.join();
  EXPECT_EQ(versionsRead, kRounds);
  EXPECT_EQ(recordsRead, kRounds);
  EXPECT_EQ(reader_->ReceivedFrames().size(), 2u * kRounds);
}

// Swipes looked for on another thread never take a reply's bytes: a look
// waits for the exchange under way.
TEST_P(SimExchangeTest, SwipesLookedForOnAnotherThreadLeaveRepliesWhole) {
  const int kRounds = GetParam() ? 3 : 15;
  std::atomic<bool> done{false};
  int swipesSeen = 0;
  std::thread looker([&] {
    SwipeReader swipes(connection_, [](unsigned) {});
    while (!done) {
      if (swipes.Take().Look != SwipeLook::Nothing) ++swipesSeen;
    }
  });
  int versionsRead = 0;
  for (int i = 0; i < kRounds; ++i) {
    const VersionQuery query = connection_.RequestReaderVersion();
    if (query.Code() == 0 && query.Version) ++versionsRead;
  }
  done = true;
  looker.join();
  EXPECT_EQ(versionsRead, kRounds);
  EXPECT_EQ(swipesSeen, 0);
}

// A wait for swipes on another thread, as long as monitor's, keeps no
// request out: each gets in at once, rather than only when the wait thread
// lets go of the turn between two waits and this thread happens to take it
// first.
TEST_P(SimExchangeTest, ALongWaitForSwipesLetsARequestOfAnotherThreadIn) {
  constexpr int kWaitMs = 100;
  std::atomic<bool> done{false};
  std::atomic<int> goneSeen{0};
  std::thread looker([&] {
    SwipeReader swipes(connection_, [](unsigned) {});
    while (!done) {
      (void)swipes.Take();
      if (!swipes.Wait(kWaitMs)) ++goneSeen;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs / 2));
  std::chrono::steady_clock::duration longest{};
  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection_.RequestReaderVersion().Code(), 0);
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
  }
  done = true;
  looker.join();
  EXPECT_LT(longest, std::chrono::milliseconds(5 * kWaitMs))
      << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  EXPECT_EQ(goneSeen, 0);
}

INSTANTIATE_TEST_SUITE_P(Line, SimExchangeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "At9600Baud" : "Instant"; });

}  // namespace

}  // namespace tavrel
