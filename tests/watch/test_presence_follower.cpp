// The one piece that follows a reader for the window and tavrelctl: device
// events told to the connection as they come, a look at the reader when none
// came, and the lost reader's own path watched when it was named by one.
#include <gtest/gtest.h>
#include <poll.h>

#include <memory>

#include "reader/presence_follower.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fake_device_watcher.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

using Change = ReaderConnection::PresenceChange;

bool Readable(int descriptor) {
  pollfd wait{descriptor, POLLIN, 0};
  return poll(&wait, 1, 0) == 1;
}

using PresenceFollowerTest = CoreFixture;

TEST_F(PresenceFollowerTest, EventsAndLooksFollowASerialReaderNamedByALink) {
  PtyReader reader(PtyReaderOptions{}, TempPath("q350"));
  ASSERT_TRUE(reader.Start());
  ReaderConnection connection(TestReaderContext(Log()));
  ASSERT_TRUE(connection.OpenSerial(reader.LinkPath()).Usable());
  auto watcher = std::make_unique<FakeDeviceWatcher>();
  FakeDeviceWatcher& events = *watcher;
  PresenceFollower follower(connection, std::move(watcher));
  EXPECT_STREQ(follower.Source(), "fake");

  PresenceFollower::Step step = follower.Follow();
  EXPECT_EQ(step.Change, Change::None);
  EXPECT_FALSE(step.DevicesChanged);

  // The watcher's removal tells it, readable on the descriptor the front ends wait on.
  reader.Vanish();
  events.Push(DeviceChange::Removed, DeviceSubsystem::Tty, reader.LinkPath());
  EXPECT_TRUE(Readable(follower.Descriptor()));
  step = follower.Follow();
  EXPECT_EQ(step.Change, Change::Lost);
  EXPECT_TRUE(step.DevicesChanged);
  EXPECT_FALSE(Readable(follower.Descriptor()));
  EXPECT_EQ(follower.Follow().Change, Change::None);  // still away

  // Back at its link, which the system's source would never see: watched by
  // its path, its return is an event of its own.
  ASSERT_TRUE(reader.Replug());
  follower.WatchLostPort();
  step = follower.Follow();
  EXPECT_EQ(step.Change, Change::Returned);
  EXPECT_TRUE(step.DevicesChanged);
  EXPECT_EQ(connection.State(), ReaderConnection::Presence::Open);
}

TEST_F(PresenceFollowerTest, WithoutEventsTheLooksAloneFollowTheReader) {
  SimHidBackend hid;
  ReaderContext context = TestReaderContext(Log(), &hid);
  context.DeviceEvents = nullptr;
  ReaderConnection connection(context);
  ASSERT_TRUE(connection.OpenHid().Usable());
  PresenceFollower follower(connection);
  EXPECT_EQ(follower.Source(), nullptr);
  EXPECT_EQ(follower.Descriptor(), -1);

  hid.Unplug();
  EXPECT_EQ(follower.Follow().Change, Change::Lost);
  hid.Replug();
  const PresenceFollower::Step step = follower.Follow();
  EXPECT_EQ(step.Change, Change::Returned);
  EXPECT_FALSE(step.DevicesChanged);
}

TEST_F(PresenceFollowerTest, TheContextGivesTheWatcher) {
  ReaderContext context = TestReaderContext(Log());
  context.DeviceEvents = [] { return std::make_unique<FakeDeviceWatcher>(); };
  ReaderConnection connection(context);
  const PresenceFollower follower(connection);
  EXPECT_STREQ(follower.Source(), "fake");
  EXPECT_GE(follower.Descriptor(), 0);
}

}  // namespace

}  // namespace tavrel
