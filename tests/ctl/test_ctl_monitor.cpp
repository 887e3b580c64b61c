// monitor: swipes shown as they arrive, until --count or Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string_view>

#include "link/serial_port.h"
#include "tests/ctl/ctl_test.h"

namespace {

using CtlMonitor = CtlTest;

// A time stamp's shape: '9' for a digit, other characters as they are.
constexpr std::string_view kStampShape = "9999-99-99 99:99:99.999 ";

bool StartsWithStamp(const std::string& line) {
  if (line.size() < kStampShape.size()) return false;
  for (size_t i = 0; i < kStampShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kStampShape[i] == '9' ? !digit : line[i] != kStampShape[i]) return false;
  }
  return true;
}

SimCard SampleCard() {
  SimCard card;
  card.tracks[0] = SimTrack::Text("B4111^DOE");
  card.tracks[1] = SimTrack::Text("4111=2512");
  return card;
}

// The output with each time stamp checked and taken out.
std::string WithoutStamps(const std::string& out) {
  std::string plain;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("  ", 0) == 0) {
      plain += line + "\n";
      continue;
    }
    EXPECT_TRUE(StartsWithStamp(line)) << line;
    plain += line.substr(std::min(line.size(), kStampShape.size())) + "\n";
  }
  return plain;
}

TEST_F(CtlMonitor, SerialSwipesAsTextOrHex) {
  PtyReader& reader = StartSerialReader();
  CtlHooks hooks;
  hooks.monitorReady = [&] { reader.Swipe(SampleCard()); };
  const std::string& port = reader.SlavePath();

  const CtlResult text = Run({"monitor", "--port", port, "--count", "2"}, hooks);
  EXPECT_EQ(text.status, 0) << text.err;
  const std::string swipe = port + ": %B4111^DOE?[CR][LF]\n  ;4111=2512?[CR][LF]\n";
  EXPECT_EQ(WithoutStamps(text.out), swipe + swipe);

  const CtlResult hex = Run({"monitor", "--hex", "--port", port, "--count=1"}, hooks);
  EXPECT_EQ(hex.status, 0) << hex.err;
  EXPECT_EQ(WithoutStamps(hex.out), port + ": 2542343131315E444F453F0D0A\n  3B343131313D323531323F0D0A\n");
  EXPECT_TRUE(OpenComPort(port));  // released
}

TEST_F(CtlMonitor, HidCardsAsTheirSummary) {
  SimHidBackend& hid = UseHidReader();
  CtlHooks hooks;
  hooks.monitorReady = [&] { hid.Swipe(SampleCard()); };
  const CtlResult result = Run({"monitor", "--port", "USB-HID", "--count", "1"}, hooks);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(WithoutStamps(result.out),
            "USB-HID: Card Encode Type = ISO,  Swipe Direction = Insert\n"
            "  Track 1 = B4111^DOE\n  Track 2 = 4111=2512\n  Track 3 = \n");
}

TEST_F(CtlMonitor, TheSimulatedReaderIsSwipedWithEnter) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  CtlHooks hooks;
  hooks.swipeInput = keys[0];
  hooks.monitorReady = [&] { ASSERT_EQ(write(keys[1], "\n", 1), 1); };
  const CtlResult result = Run({"monitor", "--simulate", "--count", "2"}, hooks);
  close(keys[0]);
  close(keys[1]);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "tavrelctl: press Enter to swipe a sample card on the simulated reader; Ctrl-C ends\n");
  const std::string track2 = "\n  ;" + ::SampleCard().tracks[1].data + "?[CR][LF]\n";
  EXPECT_EQ(Occurrences(WithoutStamps(result.out), track2), 2u) << result.out;
}

TEST_F(CtlMonitor, CtrlCEndsTheRunAndClosesThePort) {
  PtyReader& first = StartSerialReader();
  PtyReader& second = StartSerialReader();
  std::atomic<int> waits = 0;
  CtlHooks hooks;
  hooks.monitorReady = [&] {
    ++waits;
    raise(SIGINT);
  };
  const CtlResult result = Run({"monitor", "--port", first.SlavePath(), "--port", second.SlavePath()}, hooks);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_GE(waits, 1);  // both readers are watched at once; Ctrl-C ends both
  EXPECT_TRUE(OpenComPort(first.SlavePath()));  // no longer held
  EXPECT_TRUE(OpenComPort(second.SlavePath()));

  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the usual handling is back
}

TEST_F(CtlMonitor, AReaderThatGoesAwayIsAFailure) {
  PtyReader& reader = StartSerialReader();
  CtlHooks serialHooks;
  serialHooks.monitorReady = [&] { reader.Vanish(); };
  const CtlResult serial = Run({"monitor", "--port", reader.SlavePath()}, serialHooks);
  EXPECT_EQ(serial.status, 1);
  EXPECT_EQ(serial.err, reader.SlavePath() + ": monitor failed: " + reader.SlavePath() + " has gone away\n");

  SimHidBackend& hid = UseHidReader();
  CtlHooks hidHooks;
  hidHooks.monitorReady = [&] { hid.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.unplugged = true; })); };
  const CtlResult unplugged = Run({"monitor", "--port", "USB-HID"}, hidHooks);
  EXPECT_EQ(unplugged.status, 1);
  EXPECT_EQ(unplugged.err, "USB-HID: monitor failed: the reader has gone away (Maybe the device was unplugged.)\n");
}

}  // namespace
