// Swipes taken from either link: a swipe arrives whole, and a reader that
// goes away is told as gone, not as a look that found nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/exchange.h"
#include "reader/reader_connection.h"
#include "reader/swipe_reader.h"
#include "sim/pty_reader.h"
#include "sim/sim_card.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_hid_report.h"
#include "tests/support/core_fixture.h"
#include "tests/support/reader_contexts.h"
#include "tests/support/test_util.h"

namespace tavrel {

namespace {

class SwipeReaderTest : public CoreFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool Serial() const { return GetParam(); }

  void SetUp() override {
    CoreFixture::SetUp();
    if (Serial()) {
      ASSERT_TRUE(pty_.Start());
      ASSERT_TRUE(connection_.OpenSerial(pty_.SlavePath()).Usable());
    } else {
      ASSERT_TRUE(connection_.OpenHid().Usable());
    }
  }

  // Looks until something other than nothing comes, for at most two seconds.
  TakenSwipe TakeSomething(SwipeReader& reader) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    TakenSwipe taken;
    while (taken.Look == SwipeLook::Nothing && std::chrono::steady_clock::now() < deadline) {
      taken = reader.Take();
      if (taken.Look == SwipeLook::Nothing && !reader.Wait(20)) break;
    }
    return taken;
  }

  void Swipe(const SimCard& card) { Serial() ? pty_.Swipe(card) : hid_.Swipe(card); }
  void Unplug() { Serial() ? pty_.Vanish() : hid_.Unplug(); }

  PtyReader pty_;
  SimHidBackend hid_;
  ReaderConnection connection_{TestReaderContext(Log(), &hid_)};
};

TEST_P(SwipeReaderTest, TakesASwipeWholeAndThenNothing) {
  SwipeReader reader(connection_);
  EXPECT_EQ(reader.Take().Look, SwipeLook::Nothing);
  Swipe(SampleCard());
  const TakenSwipe taken = TakeSomething(reader);
  const std::string track2 = SampleCard().tracks[1].data;
  if (Serial()) {
    ASSERT_EQ(taken.Look, SwipeLook::Serial);
    const std::string bytes(taken.Bytes.begin(), taken.Bytes.end());
    EXPECT_NE(bytes.find(track2), std::string::npos) << bytes;
  } else {
    ASSERT_EQ(taken.Look, SwipeLook::Card) << taken.Why;
    const CardData& card = taken.Card;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(card.TrackData[1]), card.TrackLength[1]), track2);
  }
  EXPECT_EQ(reader.Take().Look, SwipeLook::Nothing);
}

TEST_P(SwipeReaderTest, AReaderThatGoesAwayIsGoneWithWhy) {
  SwipeReader reader(connection_);
  Unplug();
  // Gone shows either in a look or, on a serial port, in the wait between looks.
  std::string why;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (why.empty() && std::chrono::steady_clock::now() < deadline) {
    const TakenSwipe taken = reader.Take();
    ASSERT_NE(taken.Look, SwipeLook::Serial);
    ASSERT_NE(taken.Look, SwipeLook::Card);
    if (taken.Look == SwipeLook::Gone) why = taken.Why;
    if (taken.Look == SwipeLook::Nothing && !reader.Wait(20)) why = reader.SerialGone();
  }
  EXPECT_EQ(why.find(Serial() ? pty_.SlavePath() + " has gone away" : "the reader has gone away ("), 0u) << why;
}

// Between two looks at a HID reader, which keeps its reports until they are
// read, the taker rests as long as it asked to, as it would waiting for serial
// input: not a few milliseconds, hundreds of times a second, while no card comes.
TEST_F(CoreFixture, BetweenLooksAtAHidReaderTheTakerRestsAsLongAsItAsked) {
  SimHidBackend hid;
  ReaderConnection connection(TestReaderContext(Log(), &hid));
  ASSERT_TRUE(connection.OpenHid().Usable());
  std::vector<unsigned> pauses;
  SwipeReader reader(connection, [&](unsigned milliseconds) { pauses.push_back(milliseconds); });
  EXPECT_EQ(reader.Take().Look, SwipeLook::Nothing);
  EXPECT_TRUE(reader.Wait(100));
  EXPECT_EQ(pauses, std::vector<unsigned>{100});
  // A card swiped during the rest is found by the next look.
  hid.Swipe(SampleCard());
  EXPECT_EQ(reader.Take().Look, SwipeLook::Card);
}

// A card report shorter than the reader declares is not read as a card, however
// much of it came: what is missing is not taken from the report before it.
TEST_F(CoreFixture, AShortHidReportIsUnreadableNotTheCardBefore) {
  SimHidBackend hid;
  ReaderConnection connection(TestReaderContext(Log(), &hid));
  ASSERT_TRUE(connection.OpenHid().Usable());
  SwipeReader reader(connection);
  const auto take = [&] {
    TakenSwipe taken;
    for (int look = 0; look < 100 && taken.Look == SwipeLook::Nothing; ++look) taken = reader.Take();
    return taken;
  };
  SimCard first;
  first.tracks[0] = SimTrack::Text("B4111111111111111^FIRST/CARD^2512");
  hid.Swipe(first);
  ASSERT_EQ(take().Look, SwipeLook::Card);

  for (const size_t cut : {size_t{14}, kCardReportLength - 1}) {
    SCOPED_TRACE(cut);
    SimHidFaults faults;
    faults.inputReportCut = cut;
    hid.SetHidFaults(faults);
    SimCard other;
    other.tracks[0] = SimTrack::Text("B4222222222222222^OTHER/CARD^2612");
    hid.Swipe(other);
    const TakenSwipe taken = take();
    EXPECT_EQ(taken.Look, SwipeLook::Unreadable);
    EXPECT_FALSE(taken.Why.empty());
  }
}

// The reader owes the reply to a command whose wait ran out: when it comes
// after all, as a burst of its own, it is the reply and no swipe. Anything
// else stays a swipe: a card swiped after a reader that never answered, and
// reply-shaped bytes that no command is waiting for.
TEST_F(CoreFixture, ALateReplyIsNoSwipe) {
  const std::vector<uint8_t> replyShaped = {0x02, 0x00, 0x01, 0x00, 0x01, 0x03};
  struct Case {
    const char* name;
    ReaderFaults faults;
    bool ask;                          // the version is asked first, and times out
    std::vector<uint8_t> raw;          // sent on the line afterwards; empty: a card is swiped
    bool swipe;                        // the first burst is a swipe
  };
  ReaderFaults late;
  late.replyDelayMs = kVersionTimeoutMs + 100;
  ReaderFaults silent;
  silent.silent = true;
  const Case cases[] = {
      {"late reply", late, true, {}, false},
      {"no reply, then a card", silent, true, {}, true},
      {"reply-shaped bytes, no command", {}, false, replyShaped, true},
      // A card swiped as the reply comes: the burst is more than the reply.
      {"no reply, then one with a card behind it",
       silent,
       true,
       {0x02, 0x00, 0x01, 0x00, 0x01, 0x03, ';', '4', '?', 0x0D},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyReader pty;
    ASSERT_TRUE(pty.Start());
    ReaderConnection connection(TestReaderContext(Log()));
    ASSERT_TRUE(connection.OpenSerial(pty.SlavePath()).Usable());
    pty.SetFaults(c.faults);
    SwipeReader reader(connection);
    if (c.ask) {
      EXPECT_EQ(connection.RequestReaderVersion().Code(), ERR_TIMEOUT);
    }
    if (!c.raw.empty()) pty.SendRaw(c.raw);
    if (c.raw.empty() && c.swipe) pty.Swipe(SampleCard());
    ASSERT_TRUE(pty.WaitIdle(2000));
    ASSERT_TRUE(reader.Wait(1000));
    const TakenSwipe first = reader.Take();
    EXPECT_EQ(first.Look, c.swipe ? SwipeLook::Serial : SwipeLook::Nothing);
    if (!c.raw.empty()) {
      EXPECT_EQ(first.Bytes, c.raw);
    }
    if (c.swipe) continue;
    EXPECT_EQ(Occurrences(ReadLog(), "not a swipe"), 1u);
    // What the reader sends next is a swipe again, whole and alone.
    pty.Swipe(SampleCard());
    ASSERT_TRUE(pty.WaitIdle(2000));
    ASSERT_TRUE(reader.Wait(1000));
    const TakenSwipe next = reader.Take();
    ASSERT_EQ(next.Look, SwipeLook::Serial);
    const std::string bytes(next.Bytes.begin(), next.Bytes.end());
    EXPECT_NE(bytes.find(SampleCard().tracks[1].data), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("Q350"), std::string::npos) << bytes;
  }
}

// A read of the port may take fewer bytes than wait, or none when it is
// interrupted or finds the port busy: the burst is taken whole all the same,
// over as many reads as it takes, and nothing of it is left for a second swipe.
TEST_F(CoreFixture, ASerialSwipeIsTakenWholeWhateverEachReadTakes) {
  const std::string card = "%B4111111111111111^DOE/JOHN^2512?\r\n;4111111111111111=2512?\r\n";
  const std::vector<uint8_t> burst(card.begin(), card.end());
  // Fails the first read with `error`, then reads as the system does.
  const auto failingOnce = [](int error) {
    return [error, failed = std::make_shared<bool>(false)](int fd, void* into, size_t count) -> ssize_t {
      if (!std::exchange(*failed, true)) {
        errno = error;
        return -1;
      }
      return ::read(fd, into, count);
    };
  };
  struct Case {
    const char* name;
    PortReadFunction read;
  };
  const Case cases[] = {
      {"five bytes a read", [](int fd, void* into, size_t count) { return ::read(fd, into, std::min<size_t>(count, 5)); }},
      {"interrupted once", failingOnce(EINTR)},
      {"busy once", failingOnce(EAGAIN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyReader pty;
    ASSERT_TRUE(pty.Start());
    ReaderContext context = TestReaderContext(Log());
    context.SerialRead = c.read;
    ReaderConnection connection(std::move(context));
    ASSERT_TRUE(connection.OpenSerial(pty.SlavePath()).Usable());
    SwipeReader reader(connection);
    pty.SendRaw(burst);
    ASSERT_TRUE(pty.WaitIdle(2000));
    TakenSwipe taken;
    for (int look = 0; look < 20 && taken.Look == SwipeLook::Nothing && reader.Wait(100); ++look) taken = reader.Take();
    ASSERT_EQ(taken.Look, SwipeLook::Serial);
    EXPECT_EQ(std::string(taken.Bytes.begin(), taken.Bytes.end()), card);
    EXPECT_EQ(reader.Take().Look, SwipeLook::Nothing) << "a second swipe of the rest";
  }
}

INSTANTIATE_TEST_SUITE_P(Links, SwipeReaderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Serial" : "UsbHid"; });

}  // namespace

}  // namespace tavrel
