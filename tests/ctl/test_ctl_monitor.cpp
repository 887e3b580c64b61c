// monitor: swipes shown as they arrive, until --count or Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>

#include "link/serial_port.h"
#include "tests/ctl/ctl_test.h"
#include "tests/ctl/json_reader.h"
#include "tests/support/fake_time.h"

namespace tavrel {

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

  // Every byte is shown, a zero byte as well, first or not.
  hooks.monitorReady = [&] { reader.SendRaw({0x00, 'A', 0x00, 'B', 0x0D, 0x0A}); };
  const CtlResult zeros = Run({"monitor", "--port", port, "--count", "1"}, hooks);
  EXPECT_EQ(zeros.status, 0) << zeros.err;
  EXPECT_EQ(WithoutStamps(zeros.out), port + ": [NUL]A[NUL]B[CR][LF]\n");

  // Bytes past ASCII are escaped: 0x9B would start a control sequence in the terminal.
  hooks.monitorReady = [&] { reader.SendRaw({'A', 0x9B, 0xFF, 0x0D, 0x0A}); };
  const CtlResult high = Run({"monitor", "--port", port, "--count", "1"}, hooks);
  EXPECT_EQ(high.status, 0) << high.err;
  EXPECT_EQ(WithoutStamps(high.out), port + ": A\\x9B\\xFF[CR][LF]\n");
  EXPECT_TRUE(SerialPort::Open(port).Opened());  // released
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

// A HID track's bytes are the reader's: a line break among them is shown
// escaped within its track's line, never as a line of its own that could pass
// for another track, nor dropped.
TEST_F(CtlMonitor, LineBreaksInAHidTrackStayInItsLine) {
  SimHidBackend& hid = UseHidReader();
  SimCard card;
  card.tracks[0] = SimTrack::Text("B4111\r\nTrack 2 = 9999\n\nX\r");
  CtlHooks hooks;
  hooks.monitorReady = [&] { hid.Swipe(card); };
  const CtlResult result = Run({"monitor", "--port", "USB-HID", "--count", "1"}, hooks);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(WithoutStamps(result.out),
            "USB-HID: Card Encode Type = ISO,  Swipe Direction = Insert\n"
            "  Track 1 = B4111\\x0D\\x0ATrack 2 = 9999\\x0A\\x0AX\\x0D\n  Track 2 = \n  Track 3 = \n");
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
  const std::string track2 = "\n  ;" + tavrel::SampleCard().tracks[1].data + "?[CR][LF]\n";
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
  EXPECT_TRUE(SerialPort::Open(first.SlavePath()).Opened());  // no longer held
  EXPECT_TRUE(SerialPort::Open(second.SlavePath()).Opened());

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

// A card whose number passes the Luhn check, on tracks 1 and 2.
constexpr const char* kPan = "4111111111111111";
constexpr const char* kMaskedPan = "411111******1111";

SimCard PanCard() {
  SimCard card;
  card.tracks[0] = SimTrack::Text(std::string("B") + kPan + "^DOE/JOHN^2912101");
  card.tracks[1] = SimTrack::Text(std::string(kPan) + "=2912101");
  return card;
}

// Two swipes of the card on each link, decoded or as JSON, with statistics;
// the card number masked unless revealed, in every line.
TEST_F(CtlMonitor, DecodedAndJsonSwipesWithStatistics) {
  PtyReader& serial = StartSerialReader();
  SimHidBackend& hid = UseHidReader();
  struct Case {
    std::string port;
    std::function<void()> swipe;
  };
  const Case links[] = {{serial.SlavePath(), [&] { serial.Swipe(PanCard()); }},
                        {"USB-HID", [&] { hid.Swipe(PanCard()); }}};
  for (const Case& link : links) {
    for (const char* mode : {"--decode", "--json"}) {
      for (const bool reveal : {false, true}) {
        SCOPED_TRACE(link.port + " " + mode + (reveal ? " --reveal" : ""));
        CtlHooks hooks;
        hooks.monitorReady = link.swipe;
        std::vector<std::string> args = {"monitor", mode, "--stats", "--port", link.port, "--count", "2"};
        if (reveal) args.push_back("--reveal");
        const CtlResult result = Run(args, hooks);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string shownPan = reveal ? kPan : kMaskedPan;
        if (!reveal) {
          EXPECT_EQ(result.out.find(kPan), std::string::npos) << result.out;
        }
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_FALSE(lines.empty());

        if (std::string_view(mode) == "--json") {
          ASSERT_EQ(lines.size(), 3u) << result.out;
          for (size_t i = 0; i < 2; ++i) {
            const auto swipe = JsonReader::Parse(lines[i]);
            ASSERT_TRUE(swipe) << lines[i];
            auto at = [&](const std::string& path) { return swipe->count(path) ? swipe->at(path) : "(none)"; };
            EXPECT_EQ(at("reader"), link.port);
            EXPECT_EQ(at("time").size(), std::string_view("2025-01-31T12:00:00.000Z").size()) << at("time");
            EXPECT_EQ(at("tracks.0.track"), "1");
            EXPECT_EQ(at("tracks.0.format"), "iso7813");
            EXPECT_EQ(at("tracks.0.fields.pan"), shownPan);
            EXPECT_EQ(at("tracks.0.fields.expiry"), "2029-12");
            EXPECT_EQ(at("tracks.1.track"), "2");
            EXPECT_EQ(at("tracks.1.fields.pan"), shownPan);
            EXPECT_EQ(at("tracks.0.checks.0.verdict"), "ok");
            EXPECT_NE(at("tracks.0.checks.0.name"), "(none)");
            EXPECT_EQ(at("tracks.2.track"), "(none)");  // track 3 absent: left out
          }
          const auto stats = JsonReader::Parse(lines[2]);
          ASSERT_TRUE(stats) << lines[2];
          EXPECT_EQ(stats->at("reader"), link.port);
          EXPECT_EQ(stats->at("swipes"), "2");
          EXPECT_EQ(stats->at("tracks.1.good"), "2");
          EXPECT_EQ(stats->at("tracks.2.absent"), "2");
          continue;
        }
        // Each swipe: a time-stamped "swipe N" line, then the decoded tracks.
        std::string swipes;
        std::vector<std::string> rest;
        for (const std::string& line : lines) {
          if (StartsWithStamp(line)) {
            swipes += line.substr(kStampShape.size()) + "\n";
          } else if (line.rfind("  ", 0) != 0) {
            rest.push_back(line);
          }
        }
        EXPECT_EQ(swipes, link.port + ": swipe 1\n" + link.port + ": swipe 2\n");
        EXPECT_EQ(Occurrences(result.out, "\n  Track 1 (iso7813): ok\n"), 2u) << result.out;
        EXPECT_EQ(Occurrences(result.out, "\n  Track 3: absent\n"), 2u);
        EXPECT_EQ(Occurrences(result.out, shownPan), 8u);  // per swipe: two texts, two fields
        EXPECT_EQ(rest, (std::vector<std::string>{link.port + ": Track 1: 2 of 2 good",
                                                  link.port + ": Track 2: 2 of 2 good",
                                                  link.port + ": Track 3: 0 of 2 good, 2 absent"}));
      }
    }
  }
}

// A serial reader's swipes are split by the settings it is read for first;
// a reader that does not answer is split by the standard sentinels, with a note.
TEST_F(CtlMonitor, SerialSwipesAreSplitByTheReadersOwnSettings) {
  PtyReader& reader = StartSerialReader();
  WorkParam record = DefaultWorkParam();
  record.PrefixLength = 3;
  std::memcpy(record.Prefix, "%9?", 3);  // reads as a track 1 by the standard sentinels
  reader.SetRecord(record);
  CtlHooks hooks;
  hooks.monitorReady = [&] { reader.Swipe(PanCard()); };

  const CtlResult known = Run({"monitor", "--json", "--port", reader.SlavePath(), "--count", "1"}, hooks);
  EXPECT_EQ(known.status, 0) << known.err;
  const auto swipe = JsonReader::Parse(known.out);
  ASSERT_TRUE(swipe) << known.out;
  EXPECT_EQ(swipe->at("tracks.0.fields.pan"), kMaskedPan) << known.out;

  reader.SetFaults(Made<ReaderFaults>([](auto& f) { f.silent = true; }));
  // The settings' read waits out its 2000 ms on fake time.
  FakeTime time;
  time.Drive(hooks.reader, 100);
  const CtlResult unknown = Run({"monitor", "--json", "--port", reader.SlavePath(), "--count", "1"}, hooks);
  EXPECT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_EQ(unknown.err.rfind(reader.SlavePath() + ": note: the reader's settings could not be read (", 0), 0u)
      << unknown.err;
  EXPECT_NE(unknown.err.find("; its swipes are split by the standard sentinels\n"), std::string::npos);
  const auto guessed = JsonReader::Parse(unknown.out);
  ASSERT_TRUE(guessed) << unknown.out;
  EXPECT_NE(guessed->at("tracks.0.text"), swipe->at("tracks.0.text")) << unknown.out;
}

// With --follow, settings that could not be read at the start are read when
// the reader is back: its swipes are then split by its own settings.
TEST_F(CtlMonitor, SettingsAreReadAgainWhenAFollowedReaderIsBack) {
  PtyReader reader({}, TempPath("q350"));
  ASSERT_TRUE(reader.Start());
  WorkParam record = DefaultWorkParam();
  record.PrefixLength = 3;
  std::memcpy(record.Prefix, "%9?", 3);  // reads as a track 1 by the standard sentinels
  reader.SetRecord(record);
  reader.SetFaults(Made<ReaderFaults>([](auto& f) { f.status = 5; }));  // refuses the read
  int ready = 0;
  CtlHooks hooks;
  hooks.monitorReady = [&] { ++ready == 1 ? reader.Vanish() : reader.Swipe(PanCard()); };
  hooks.monitorLost = [&] {
    reader.SetFaults({});
    ASSERT_TRUE(reader.Replug());
  };
  const CtlResult result =
      Run({"monitor", "--follow", "--json", "--port", reader.LinkPath(), "--count", "1"}, hooks);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Occurrences(result.err, "note: the reader's settings could not be read"), 1u) << result.err;
  EXPECT_NE(result.err.find(": the reader is back\n"), std::string::npos) << result.err;
  const auto swipe = JsonReader::Parse(result.out);
  ASSERT_TRUE(swipe) << result.out;
  EXPECT_EQ(swipe->at("tracks.0.fields.pan"), kMaskedPan) << result.out;
}

// Bytes in which no track is found (a reader without sentinels, its settings
// not read) are shown as they came, masked, and counted as unrecognised.
TEST_F(CtlMonitor, BytesThatFitNoTrackAreShownAndCounted) {
  PtyReader& reader = StartSerialReader();
  WorkParam record = DefaultWorkParam();
  std::memset(record.OutputSS, 0, 3);
  std::memset(record.OutputES, 0, 3);
  reader.SetRecord(record);
  reader.SetFaults(Made<ReaderFaults>([](auto& f) { f.silent = true; }));
  CtlHooks hooks;
  hooks.monitorReady = [&] { reader.Swipe(PanCard()); };
  const std::string masked = std::string("B") + kMaskedPan + "^DOE/JOHN^2912101\r\n" + kMaskedPan + "=2912101\r\n";

  const CtlResult json = Run({"monitor", "--json", "--stats", "--port", reader.SlavePath(), "--count", "1"}, hooks);
  EXPECT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  const auto swipe = JsonReader::Parse(lines[0]);
  ASSERT_TRUE(swipe) << lines[0];
  EXPECT_EQ(swipe->at("tracks"), "[]");
  EXPECT_EQ(swipe->at("unrecognised"), masked);
  const auto stats = JsonReader::Parse(lines[1]);
  ASSERT_TRUE(stats) << lines[1];
  for (const char* track : {"0", "1", "2"}) {
    EXPECT_EQ(stats->at(std::string("tracks.") + track + ".unrecognised"), "1");
    EXPECT_EQ(stats->at(std::string("tracks.") + track + ".absent"), "0");
  }

  const CtlResult decoded =
      Run({"monitor", "--decode", "--stats", "--port", reader.SlavePath(), "--count", "1"}, hooks);
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_NE(decoded.out.find("\n  Unrecognised (raw): fits no track\n    text           B" + std::string(kMaskedPan)),
            std::string::npos)
      << decoded.out;
  EXPECT_EQ(decoded.out.find("absent"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find(": Track 2: 0 of 1 good, 1 unrecognised\n"), std::string::npos) << decoded.out;
}

}  // namespace

}  // namespace tavrel
