// apply and provision: readers brought to a settings file, saying what
// changed; and the station run as a program, ended by SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "protocol/exchange.h"
#include "tests/ctl/ctl_test.h"
#include "tests/ctl/json_reader.h"
#include "tests/support/program_link.h"
#include "tests/support/sim_program.h"

namespace tavrel {

namespace {

using CtlApply = CtlTest;

constexpr const char* kSuffixChange = R"(Suffix: "" -> "\x0D")";
constexpr const char* kVersion = " (Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0)";

std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

size_t Writes(PtyReader& reader) {
  size_t count = 0;
  for (const auto& frame : reader.ReceivedFrames()) count += frame.size() > 3 && frame[3] == CMD_WRITE_WORKPARAM;
  return count;
}

JsonReader::Flat Parsed(const std::string& line) {
  const std::optional<JsonReader::Flat> flat = JsonReader::Parse(line);
  EXPECT_TRUE(flat) << line;
  return flat.value_or(JsonReader::Flat{});
}

// Checked, applied, then applied again: what would change, what changed, and
// nothing; one line per reader in the order named, a failed reader among them.
TEST_F(CtlApply, CheckApplyAndApplyAgain) {
  PtyReader& serial = StartSerialReader();
  PtyReader& refusing = StartSerialReader();
  refusing.SetFaults(Made<ReaderFaults>([](ReaderFaults& f) { f.status = 5; }));
  SimHidBackend& hid = UseHidReader();
  const std::string settings = WriteText(TempPath("till.json"), R"({"Suffix": "\\x0D"})");
  const std::string port = serial.SlavePath();

  const CtlResult checked = Run({"apply", settings, "--check", "--port", port, "--port", "USB-HID"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(Lines(checked.out), (std::vector<std::string>{port + ": would change: " + kSuffixChange,
                                                          std::string("USB-HID: would change: ") + kSuffixChange}));
  EXPECT_EQ(Writes(serial), 0u);
  EXPECT_EQ(hid.Record().SuffixLength, 0);

  const CtlResult applied = Run({"apply", settings, "--json", "--port", port, "--port", "USB-HID", "--port",
                                 refusing.SlavePath(), "--port", "/dev/no-such-reader"});
  EXPECT_EQ(applied.status, 1);
  const std::vector<std::string> lines = Lines(applied.out);
  ASSERT_EQ(lines.size(), 4u) << applied.out;
  for (size_t i = 0; i < 2; ++i) {
    JsonReader::Flat line = Parsed(lines[i]);
    EXPECT_EQ(line["reader"], i == 0 ? port : "USB-HID");
    EXPECT_EQ(line["changed"], "true");
    EXPECT_EQ(line["fields.Suffix.before"], "");
    EXPECT_EQ(line["fields.Suffix.after"], "\\x0D");
    EXPECT_EQ(line["error"], "null");
  }
  JsonReader::Flat refused = Parsed(lines[2]);
  EXPECT_EQ(refused["changed"], "false");
  EXPECT_EQ(refused["error"], "read failed: the reader refused the command (status 5)");
  EXPECT_TRUE(Parsed(lines[3])["error"].starts_with("open failed: ")) << lines[3];
  const std::vector<std::string> failures = Lines(applied.err);
  ASSERT_EQ(failures.size(), 2u) << applied.err;
  EXPECT_EQ(failures[0], refusing.SlavePath() + ": read failed: the reader refused the command (status 5)");
  EXPECT_TRUE(failures[1].starts_with("/dev/no-such-reader: open failed: ")) << failures[1];
  EXPECT_EQ(serial.Record().SuffixLength, 1);
  EXPECT_EQ(hid.Record().SuffixLength, 1);

  const CtlResult again = Run({"apply", settings, "--port", port, "--port", "USB-HID"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, port + ": unchanged\nUSB-HID: unchanged\n");
  EXPECT_EQ(Writes(serial), 1u);
}

// Settings that cannot be taken at all send nothing to any reader (exit 2);
// settings that do not suit a reader's record write nothing to it (exit 1).
TEST_F(CtlApply, SettingsThatCannotBeTaken) {
  PtyReader& reader = StartSerialReader();
  WorkParam outside = DefaultWorkParam();
  outside.BitsPerChar[1] = 4;
  struct Case {
    const char* name;
    std::string content;  // none: the file does not exist
    int status;
    std::string said;     // the start of the first line on standard error, after the file's name
  };
  const Case cases[] = {
      {"field.json", R"({"Colour": "red"})", 2, ": Colour: no such field"},
      {"broken.json", "{\"Suffix\": \"E\",\n \"Prefix\" }", 2, ": line 2, column 11: "},
      {"notes.txt", "Suffix: E\n", 2, " holds 10 bytes; a configuration file holds 124"},
      {"outside.cfg", std::string(reinterpret_cast<const char*>(&outside), kWorkParamSize), 2,
       ": Track 2 bits per char: 4 is not 5, 6 or 7"},
      {"missing.json", "", 2, ""},
      {"four.json", R"({"Track2BitsPerChar": 4})", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath(c.name);
    if (std::string(c.name) != "missing.json") WriteText(path, c.content);
    const size_t frames = reader.ReceivedFrameCount();
    const CtlResult result = Run({"apply", path, "--port", reader.SlavePath()});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_FALSE(lines.empty());
    if (c.status == 2) {
      EXPECT_TRUE(lines.front().starts_with("tavrelctl: " + (c.said.empty() ? "cannot read " + path : path + c.said)))
          << lines.front();
      EXPECT_TRUE(lines.back().ends_with("; nothing was sent")) << lines.back();
      EXPECT_EQ(reader.ReceivedFrameCount(), frames);
    } else {
      EXPECT_EQ(result.err, reader.SlavePath() +
                                ": settings refused: Track2BitsPerChar: 4 is not 5, 6 or 7; nothing was written\n");
      EXPECT_EQ(Writes(reader), 0u);
    }
  }
  EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(DefaultWorkParam()));
}

// The station as a program: a reader set up, one failed, a report line for
// each, and on SIGTERM the summary and the exit status.
TEST_F(CtlApply, ProvisionRunEndedBySigterm) {
  PtyReader good({}, TempPath("good"));
  PtyReader refusing({}, TempPath("refusing"));
  ASSERT_TRUE(good.Start() && refusing.Start());
  refusing.SetFaults(Made<ReaderFaults>([](ReaderFaults& f) { f.status = 5; }));
  const std::string settings = WriteText(TempPath("till.json"), R"({"Suffix": "\\x0D"})");
  const std::string report = TempPath("station.jsonl");

  SimProgram station(ProgramIn(TempPath(""), TAVRELCTL_PROGRAM),
                     {"provision", settings, "--port", good.LinkPath(), "--port", refusing.LinkPath(), "--report",
                      report});
  ASSERT_TRUE(station.Running());
  EXPECT_EQ(station.ReadLine(5000), "PASS " + good.LinkPath() + ": changed: " + kSuffixChange + kVersion + "\n");
  const std::string failed = "FAIL " + refusing.LinkPath() + ": version failed: the reader refused the command (status 5)\n";
  EXPECT_TRUE(station.ReadErrors(failed, 5000).ends_with(failed));
  station.Signal(SIGTERM);
  EXPECT_EQ(station.ReadLine(5000), "provision: 1 passed, 1 failed\n");
  EXPECT_EQ(station.Wait(5000), 1);
  EXPECT_EQ(good.Record().SuffixLength, 1);

  std::ifstream file(report);
  std::map<std::string, JsonReader::Flat> lines;
  for (std::string line; std::getline(file, line);) {
    JsonReader::Flat flat = Parsed(line);
    lines[flat["reader"]] = flat;
  }
  ASSERT_EQ(lines.size(), 2u);
  JsonReader::Flat& passed = lines[good.LinkPath()];
  EXPECT_EQ(passed["result"], "PASS");
  EXPECT_EQ(passed["changed"], "true");
  EXPECT_EQ(passed["fields.Suffix.after"], "\\x0D");
  EXPECT_EQ(passed["version.firmware"], "Q350 FW 1.4.0");
  EXPECT_EQ(passed["usb"], "null");
  EXPECT_EQ(passed["error"], "null");
  EXPECT_TRUE(passed["time"].ends_with("Z")) << passed["time"];
  JsonReader::Flat& refused = lines[refusing.LinkPath()];
  EXPECT_EQ(refused["result"], "FAIL");
  EXPECT_EQ(refused["error"], "version failed: the reader refused the command (status 5)");
  EXPECT_EQ(refused["version"], "null");
}

// What provision's help says of the signals that end it holds: a reader
// under way when the signal comes is set up and verified to its end, and the
// summary ends the run with its exit status, neither 130 nor by the signal,
// as the other commands on readers end.
TEST_F(CtlApply, ProvisionEndsOnASignalAsItsHelpSays) {
  const CtlResult help = Run({"help", "provision"});
  ASSERT_EQ(help.status, 0);
  for (const char* said : {"Ctrl-C (SIGINT), SIGTERM and SIGHUP", "each one\nunder way is set up, verified and reported",
                           "tavrelctl does not end by the signal", "Exits 0 when no reader failed",
                           "Never\n130"}) {
    EXPECT_NE(help.out.find(said), std::string::npos) << said;
  }
  for (const char* other : {"exit status 130", "ends by that signal", "in the order given", "interrupted"}) {
    EXPECT_EQ(help.out.find(other), std::string::npos) << other;
  }

  const std::string settings = WriteText(TempPath("till.json"), R"({"Suffix": "\\x0D"})");
  const std::string program = ProgramIn(TempPath(""), TAVRELCTL_PROGRAM);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    PtyReader reader({}, TempPath("reader"));
    ASSERT_TRUE(reader.Start());
    // Each reply late, yet within the time the station waits for it.
    reader.SetFaults(Made<ReaderFaults>([](ReaderFaults& f) { f.replyDelayMs = 100; }));
    SimProgram station(program, {"provision", settings, "--port", reader.LinkPath()});
    ASSERT_TRUE(station.Running());
    for (int i = 0; i < 1000 && reader.ReceivedFrameCount() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(reader.ReceivedFrameCount(), 1u) << "the reader is under way";
    station.Signal(signal);
    EXPECT_EQ(station.ReadLine(5000), "PASS " + reader.LinkPath() + ": changed: " + kSuffixChange + kVersion + "\n");
    EXPECT_EQ(station.ReadLine(5000), "provision: 1 passed, 0 failed\n");
    EXPECT_EQ(station.Wait(5000), 0);
    EXPECT_EQ(reader.Record().SuffixLength, 1);
    const std::string said = station.ReadErrors("the end", 200);
    EXPECT_EQ(said, "tavrelctl: provisioning: every reader plugged in is set up; Ctrl-C ends\n");
  }
}

// To provision, USB-HID is every reader on USB-HID, then and later: no name of
// the reader that happens to be first makes it a name twice over, and that
// reader is set up once.
TEST_F(CtlApply, ProvisionKeepsUsbHidBesideANamedHidReader) {
  const std::string settings = WriteText(TempPath("till.json"), R"({"Suffix": "\\x0D"})");
  const std::string named = std::string("USB-HID:") + kSimReaderPath;
  SimProgram station(ProgramIn(TempPath(""), TAVRELCTL_PROGRAM),
                     {"provision", settings, "--simulate", "--port", named, "--port", "USB-HID"});
  ASSERT_TRUE(station.Running());
  EXPECT_TRUE(station.ReadLine(5000).starts_with("PASS " + named + ": ")) << station.ReadErrors("", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a second, wrong, setup
  station.Signal(SIGTERM);
  EXPECT_EQ(station.ReadLine(5000), "provision: 1 passed, 0 failed\n");
  EXPECT_EQ(station.Wait(5000), 0);
  const std::string said = station.ReadErrors("the end", 200);
  EXPECT_EQ(said.find("named twice"), std::string::npos) << said;
}

// A report file that takes no more lines: said once, while the station goes
// on setting up readers, and the run ends with 1 though every reader passed.
TEST_F(CtlApply, ProvisionReportThatCannotBeWritten) {
  PtyReader first({}, TempPath("first"));
  PtyReader second({}, TempPath("second"));
  ASSERT_TRUE(first.Start() && second.Start());
  const std::string settings = WriteText(TempPath("till.json"), R"({"Suffix": "\\x0D"})");

  SimProgram station(ProgramIn(TempPath(""), TAVRELCTL_PROGRAM),
                     {"provision", settings, "--port", first.LinkPath(), "--port", second.LinkPath(), "--report",
                      "/dev/full"});
  ASSERT_TRUE(station.Running());
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(station.ReadLine(5000).starts_with("PASS ")) << i;
  const std::string lost = " and the readers after it are not in it\n";
  std::string said = station.ReadErrors(lost, 5000);
  EXPECT_NE(said.find("\ntavrelctl: cannot write the report file /dev/full: No space left on device; "),
            std::string::npos)
      << said;
  station.Signal(SIGTERM);
  EXPECT_EQ(station.ReadLine(5000), "provision: 2 passed, 0 failed\n");
  EXPECT_EQ(station.Wait(5000), 1);
  said += station.ReadErrors("the end", 1000);
  EXPECT_EQ(Occurrences(said, "cannot write"), 1u) << said;
  EXPECT_EQ(first.Record().SuffixLength, 1);
  EXPECT_EQ(second.Record().SuffixLength, 1);
}

}  // namespace

}  // namespace tavrel
