// monitor --follow: a reader that goes away is waited for, reopened when it
// returns, and monitored on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/ctl/ctl_test.h"
#include "tests/support/sim_program.h"

namespace tavrel {

namespace {

using CtlFollow = CtlTest;

SimCard SampleCard() {
  SimCard card;
  card.tracks[1] = SimTrack::Text("4111=2512");
  return card;
}

std::string FollowNotes(const std::string& port) {
  return port + ": the reader was removed; waiting for it to return\n" + port + ": the reader is back\n";
}

// Swipes, is unplugged after the first swipe, plugged in again once the loss is
// reported, and swipes again once it is back.
TEST_F(CtlFollow, AReaderUnpluggedAndPluggedInAgainIsMonitoredOn) {
  PtyReader serial({}, TempPath("q350"));
  ASSERT_TRUE(serial.Start());
  SimHidBackend& hid = UseHidReader();
  struct Case {
    std::string port;
    std::function<void()> swipe, unplug, replug;
  };
  const Case cases[] = {
      {serial.LinkPath(), [&] { serial.Swipe(SampleCard()); }, [&] { serial.Vanish(); },
       [&] { ASSERT_TRUE(serial.Replug()); }},
      {"USB-HID", [&] { hid.Swipe(SampleCard()); }, [&] { hid.Unplug(); }, [&] { hid.Replug(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    int ready = 0;
    CtlHooks hooks;
    hooks.monitorReady = [&] { (++ready == 2 ? c.unplug : c.swipe)(); };
    hooks.monitorLost = c.replug;
    const CtlResult result = Run({"monitor", "--follow", "--count", "2", "--port", c.port}, hooks);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, FollowNotes(c.port));
    EXPECT_EQ(Occurrences(result.out, "4111=2512"), 2u) << result.out;
  }
}

// A serial reader that goes away while its settings are read, before any
// swipe, has had its link closed by that exchange: it is gone, as one that
// goes later is, and with --follow it is awaited and taken up again.
TEST_F(CtlFollow, AReaderGoneWhileItsSettingsAreReadIsLost) {
  PtyReader serial({}, TempPath("q350"));
  ASSERT_TRUE(serial.Start());
  const std::string& port = serial.LinkPath();
  const std::string note =
      port + ": note: the reader's settings could not be read (the port is not open (did the reader go away?) "
             "(code -100)); its swipes are split by the standard sentinels\n";
  const auto vanishOnTheNextAnswer = [&] {
    serial.SetFaults(Made<ReaderFaults>([](auto& f) { f.vanishAfterBytes = 3; }));
  };

  vanishOnTheNextAnswer();
  const CtlResult lost = Run({"monitor", "--decode", "--port", port});
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(lost.err, note + port + ": monitor failed: " + port + " has gone away\n");

  ASSERT_TRUE(serial.Replug());
  vanishOnTheNextAnswer();
  CtlHooks hooks;
  hooks.monitorLost = [&] { ASSERT_TRUE(serial.Replug()); };
  hooks.monitorReady = [&] { serial.Swipe(SampleCard()); };
  const CtlResult followed = Run({"monitor", "--decode", "--follow", "--count", "1", "--port", port}, hooks);
  EXPECT_EQ(followed.status, 0) << followed.err;
  EXPECT_EQ(followed.err, note + FollowNotes(port));
  EXPECT_EQ(Occurrences(followed.out, "swipe 1\n"), 1u) << followed.out;
}

// The same with tavrel-sim run as a program, unplugged and plugged in again by
// its own commands; its link keeps the name given to --port.
TEST_F(CtlFollow, ATavrelSimProgramUnpluggedAndReplugged) {
  const std::string link = TempPath("q350");
  SimProgram program(TAVREL_SIM_PROGRAM, {"--link", link});
  ASSERT_FALSE(program.ReadLine(3000).empty());  // its serial end: the link is in place
  int ready = 0;
  CtlHooks hooks;
  hooks.monitorReady = [&] { program.Send(++ready == 2 ? "unplug\n" : "swipe B4111^DOE|4111=2512\n"); };
  hooks.monitorLost = [&] { program.Send("replug\n"); };
  const CtlResult result = Run({"monitor", "--follow", "--count", "2", "--port", link}, hooks);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, FollowNotes(link));
  EXPECT_EQ(Occurrences(result.out, "4111=2512"), 2u) << result.out;
  program.CloseInput();
  EXPECT_EQ(program.Wait(2000), 0);
}

}  // namespace

}  // namespace tavrel
