// The commands that talk to readers, against simulated readers on both links.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "protocol/exchange.h"
#include "reader/open_failure.h"
#include "link/serial_port.h"
#include "settings/config_file.h"
#include "tests/ctl/ctl_test.h"
#include "tests/ctl/json_reader.h"
#include "tests/support/fake_port_system.h"

namespace tavrel {

namespace {

using CtlReaders = CtlTest;

// The serial readers, the USB-HID reader and the one that --simulate brings are all expected to
// report this same text, so one constant serves for each link. The tests put the reader's name and
// ": " in front of it to form the full output line.
constexpr const char* kVersionLine = "Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0";

// A default record changed only in its prefix length and the first three prefix bytes. The bytes
// of Prefix after those three keep their default value, which the write test relies on: it
// corrupts prefix byte 10, a place past the length of 3.
WorkParam PrefixRecord() {
  WorkParam record = DefaultWorkParam();
  record.PrefixLength = 3;
  // Three bytes are copied without a terminating zero; PrefixLength is what says where the text
  // ends.
  std::memcpy(record.Prefix, "ABC", 3);
  return record;
}

// Every serial reader's port is free again once the tool has run.
void ExpectPortsReleased(const std::vector<std::unique_ptr<PtyReader>>& readers) {
  // The check is to open each port again, since an open fails while something else still holds the
  // port. The result is a temporary, gone at the end of each pass, so the check does not hold on
  // to the port itself. An empty list passes.
  for (const auto& reader : readers) EXPECT_TRUE(SerialPort::Open(reader->SlavePath()).Opened()) << reader->SlavePath();
}

// Three readers run in one command with the silent one in the middle. A run that stopped at the
// first failure would lose the USB-HID line, and one that forgot the failure would exit 0.
TEST_F(CtlReaders, FleetRunGoesOnPastAFailedReaderAndExitsNonZero) {
  PtyReader& first = StartSerialReader();
  PtyReader& silent = StartSerialReader();
  silent.SetFaults(Made<ReaderFaults>([](auto& f) { f.silent = true; }));
  UseHidReader();

  const CtlResult result =
      Run({"version", "--port", first.SlavePath(), "--port", silent.SlavePath(), "--port", "USB-HID"});
  EXPECT_EQ(result.status, 1);
  // Results appear in the order the readers were named, and the silent reader has no line here at
  // all; its failure goes to the error output alone.
  EXPECT_EQ(Lines(result.out), (std::vector<std::string>{first.SlavePath() + ": " + kVersionLine,
                                                         std::string("USB-HID: ") + kVersionLine}));
  // The whole error output is compared, so this also shows that the two readers that answered
  // added nothing to it.
  EXPECT_EQ(result.err, silent.SlavePath() + ": version failed: no reply in time (code -101)\n");
  ExpectPortsReleased(serialReaders_);

  // The same fleet with every reader answering succeeds.
  silent.SetFaults({});
  // The lower-case "usb-hid" is on purpose: the name is accepted in either case. Clearing the
  // faults on the same simulated reader shows that the earlier failure came from its silence and
  // left nothing behind.
  EXPECT_EQ(Run({"version", "--port", first.SlavePath(), "--port", silent.SlavePath(), "--port", "usb-hid"}).status, 0);
}

// Each case gives one reader one fault, runs one command and compares the full message. A refusal
// by the reader itself shows the status byte it sent, such as 3, while a failed exchange shows a
// negative code, such as -104.
TEST_F(CtlReaders, ReaderFailuresNameTheCodeOrStatus) {
  PtyReader& reader = StartSerialReader();
  struct Case {
    const char* command;
    ReaderFaults faults;
    std::string failure;
  };
  // Silence and a wrong check byte both end in code -101, so only the wording tells them apart:
  // nothing came, or something came that never formed a frame. The short record is 123 bytes
  // against the 124 expected.
  const Case cases[] = {
      {"read", Made<ReaderFaults>([](auto& f) { f.status = 3; }),
       "read failed: the reader refused the command (status 3)"},
      {"read", Made<ReaderFaults>([](auto& f) { f.dataLength = 123; }),
       "read failed: the reply carries 123 data bytes, not 124 (code -104)"},
      {"version", Made<ReaderFaults>([](auto& f) { f.badCheck = true; }),
       "version failed: a reply came but never formed a valid frame (a wrong check byte?) (code -101)"},
      {"version", Made<ReaderFaults>([](auto& f) { f.silent = true; }), "version failed: no reply in time (code -101)"},
      {"defaults", Made<ReaderFaults>([](auto& f) { f.status = 1; }),
       "defaults failed: the reader refused the command (status 1)"},
  };
  for (const Case& c : cases) {
    // The new faults must take the place of the previous case's. Were status 3 still set from the
    // first case, the second would report a refusal instead of the wrong length.
    reader.SetFaults(c.faults);
    const CtlResult result = Run({c.command, "--port", reader.SlavePath()});
    EXPECT_EQ(result.status, 1) << c.failure;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, reader.SlavePath() + ": " + c.failure + "\n");
  }
}

// The two readers hold different records, so a record saved under the wrong name or printed for
// the wrong reader fails the comparison. The test covers the three ways out of a read: a file,
// text and JSON.
TEST_F(CtlReaders, ReadSavesTheExactRecordOrShowsIt) {
  PtyReader& reader = StartSerialReader();
  SimHidBackend& hid = UseHidReader();
  reader.SetRecord(EveryFieldChanged());
  hid.SetRecord(PrefixRecord());

  const std::string file = TempPath("reader.cfg");
  const CtlResult saved = Run({"read", "--port", reader.SlavePath(), "-o", file});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, reader.SlavePath() + ": saved to " + file + "\n");
  // The saved file is the bare record, byte for byte, with nothing added before or after it.
  EXPECT_EQ(FileBytes(file), RecordBytes(EveryFieldChanged()));

  // Several readers: one file each, named by {reader}.
  const CtlResult both =
      Run({"read", "--port", "USB-HID", "--port", reader.SlavePath(), "--output=" + TempPath("{reader}.cfg")});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(FileBytes(TempPath("USB-HID.cfg")), RecordBytes(PrefixRecord()));
  // The test builds the expected file name by hand: each slash of the path becomes an underscore,
  // so a reader at /dev/pts/5 would be saved as _dev_pts_5.cfg. "USB-HID" has no slash and stays
  // as it is.
  std::string flat = reader.SlavePath();
  std::replace(flat.begin(), flat.end(), '/', '_');
  EXPECT_EQ(FileBytes(TempPath(flat + ".cfg")), RecordBytes(EveryFieldChanged()));

  // Without an output file the record is printed as text, each line led by the reader's name. Only
  // the prefix line is looked for, because it is a field that PrefixRecord sets apart from the
  // defaults.
  const CtlResult shown = Run({"read", "--port", "USB-HID"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("USB-HID: Prefix:                  \"ABC\"\n"), std::string::npos) << shown.out;

  // The first reader named answers last; its record still comes first.
  ReaderFaults late;
  late.replyDelayMs = 150;
  hid.SetReaderFaults(late);
  const CtlResult json = Run({"read", "--json", "--port", "USB-HID", "--port", reader.SlavePath()});
  EXPECT_EQ(json.status, 0);
  const std::vector<std::string> lines = Lines(json.out);
  // JSON output is one complete object per reader and line, so each line can be parsed by itself.
  // The count must hold before the lines are indexed.
  ASSERT_EQ(lines.size(), 2u);
  const auto first = JsonReader::Parse(lines[0]);
  const auto second = JsonReader::Parse(lines[1]);
  // Parsing may yield nothing, and both results are dereferenced below, so the test has to stop
  // here if either is missing.
  ASSERT_TRUE(first && second) << json.out;
  EXPECT_EQ(first->at("reader"), "USB-HID");
  EXPECT_EQ(first->at("record.Prefix"), "ABC");
  EXPECT_EQ(second->at("reader"), reader.SlavePath());
  EXPECT_EQ(second->at("record.TrackOrder"), "Track 3/2/1");
}

// Two readers whose names give one file name ("a:1" and "a_1" both become
// "a_1"): one record would be saved over the other with both reported saved.
// Nothing is asked of either reader, and the file is not made.
TEST_F(CtlReaders, SeveralReadersSavedToOneFileAreRefused) {
  PtyReader& first = StartSerialReader();
  PtyReader& second = StartSerialReader();
  const std::string colon = TempPath("a:1");
  const std::string underscore = TempPath("a_1");
  // Links let the test choose the port names, which it cannot do for the pseudo-terminals
  // themselves. Both links lead to different readers, so this is a clash of file names and not one
  // reader named twice.
  ASSERT_EQ(symlink(first.SlavePath().c_str(), colon.c_str()), 0);
  ASSERT_EQ(symlink(second.SlavePath().c_str(), underscore.c_str()), 0);
  first.SetRecord(EveryFieldChanged());
  // With a folder such as /tmp/x, "/tmp/x/a:1" and "/tmp/x/a_1" both flatten to "_tmp_x_a_1".
  // Building the expected name from the underscore form needs only the slashes replaced.
  std::string flat = underscore;
  std::replace(flat.begin(), flat.end(), '/', '_');
  const std::string shared = TempPath(flat + ".cfg");

  // defaults takes an output file as well, and there the refusal has to come before the reset, or
  // a reader would lose its settings for a record that is then overwritten.
  for (const char* command : {"read", "defaults"}) {
    const CtlResult result = Run({command, "--port", colon, "--port", underscore, "-o", TempPath("{reader}.cfg")});
    // The clash counts as a misuse of the command line, so it exits 2 like the other usage errors,
    // not 1 as when a reader fails.
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(colon + " and " + underscore + " would both be saved to " + shared), std::string::npos)
        << result.err;
    EXPECT_EQ(access(shared.c_str(), F_OK), -1) << command;
  }
  EXPECT_EQ(RecordBytes(first.Record()), RecordBytes(EveryFieldChanged()));  // not reset by defaults

  // A reader named twice is used once, and saved once.
  const CtlResult twice = Run({"read", "--port", colon, "--port", colon, "-o", TempPath("{reader}.cfg")});
  // This passes only if repeated names are merged before the file names are compared; otherwise
  // the reader would clash with itself and be refused.
  EXPECT_EQ(twice.status, 0) << twice.err;

  // A dot and a hyphen stay in the file name as they are.
  const std::string dot = TempPath("a.1");
  const std::string hyphen = TempPath("a-1");
  ASSERT_EQ(symlink(first.SlavePath().c_str(), dot.c_str()), 0);
  ASSERT_EQ(symlink(second.SlavePath().c_str(), hyphen.c_str()), 0);
  // If the dot and the hyphen were both turned into underscores, these two names would clash as
  // well and the command would be refused.
  const CtlResult kept = Run({"read", "--port", dot, "--port", hyphen, "-o", TempPath("{reader}.cfg")});
  EXPECT_EQ(kept.status, 0) << kept.err;
  for (std::string name : {dot, hyphen}) {
    std::replace(name.begin(), name.end(), '/', '_');
    EXPECT_EQ(access(TempPath(name + ".cfg").c_str(), F_OK), 0) << name << "\n" << kept.out;
  }
}

// A write is checked from both sides: the tool's own "written and verified" line, and the record
// that the simulated reader then holds. The second half makes the reader store a wrong byte, so
// that the verify step has something to find.
TEST_F(CtlReaders, WriteStoresTheFileAndVerifiesItFieldByField) {
  PtyReader& reader = StartSerialReader();
  SimHidBackend& hid = UseHidReader();
  const std::string file = WriteRecord("changed.cfg", EveryFieldChanged());

  // Its track 3 end mark is none the reader knows: sent as it is only when forced.
  const CtlResult written = Run({"write", file, "--force", "--port", reader.SlavePath(), "--port", "USB-HID"});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(Lines(written.out),
            (std::vector<std::string>{reader.SlavePath() + ": written and verified", "USB-HID: written and verified"}));
  EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(EveryFieldChanged()));
  EXPECT_EQ(RecordBytes(hid.Record()), RecordBytes(EveryFieldChanged()));

  // A reader that stores something else: the field that differs is named.
  struct Case {
    // The offset into the record of the one byte that the reader stores wrongly. The expected
    // texts show that its bits are inverted: 'B' is 0x42 and comes back as 0xBD, and 0xFF comes
    // back as 0x00.
    size_t corruptAt;
    std::string failure;
  };
  // The record has a prefix of length 3, so offset 1 falls inside the text shown for the field,
  // while offset 10 lies past it and changes no shown value. Prefix starts at byte 25, which makes
  // that last one byte 35.
  const Case cases[] = {
      {offsetof(WorkParam, Prefix) + 1, "verify failed: Prefix: wrote \"ABC\", reader has \"A\\xBDC\""},
      {offsetof(WorkParam, Spare), "verify failed: Spare: wrote 0xFF, reader has 0x00"},
      // A byte that no field shows is still caught, by its offset.
      {offsetof(WorkParam, Prefix) + 10, "verify failed: byte 35 (Prefix): wrote 0xFF, reader has 0x00"},
  };
  const std::string prefixFile = WriteRecord("prefix.cfg", PrefixRecord());
  for (const Case& c : cases) {
    reader.SetFaults(Made<ReaderFaults>([&](auto& f) { f.corruptStoreAt = c.corruptAt; }));
    const CtlResult result = Run({"write", prefixFile, "--port", reader.SlavePath()});
    EXPECT_EQ(result.status, 1);
    // The reader took the write, yet no success line may appear, because "written and verified" is
    // earned only by the comparison afterwards.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, reader.SlavePath() + ": " + c.failure + "\n");
  }
}

// Each record is tried twice with the same file: first without --force, where nothing may reach
// the reader, then with it, where the reader must end up with exactly those bytes, valid or not.
TEST_F(CtlReaders, WriteRefusesRecordsOutsideTheirEncodingsUnlessForced) {
  PtyReader& reader = StartSerialReader();
  WorkParam zeros;
  std::memset(&zeros, 0, sizeof zeros);
  WorkParam scrambled;  // "random" bytes, the same on every run
  auto* bytes = reinterpret_cast<uint8_t*>(&scrambled);
  // The cast keeps the low eight bits, so the bytes run 7, 158, 53 (309 - 256), 204 and so on. As
  // 151 is odd, no value comes twice within 256 bytes.
  for (size_t i = 0; i < kWorkParamSize; ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
  WorkParam oneField = DefaultWorkParam();
  // Index 1 is track 2, as the arrays count from 0 and the messages from 1. Everything else is at
  // its default, so this is the case that shows a single bad field is enough for a refusal.
  oneField.CharSet[1] = 9;
  struct Case {
    const char* name;
    WorkParam record;
    std::vector<std::string> fields;  // the first of the fields named, in record order
  };
  const Case cases[] = {
      {"zeros", zeros, {"Track order", "Track 1 bits per char", "Track 2 bits per char"}},
      {"scrambled", scrambled, {"Track order", "Track 1 bits per char", "Track 2 bits per char"}},
      {"one field", oneField, {"Track 2 char set"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteRecord(std::string(c.name) + ".cfg", c.record);
    // Taken anew on each pass, because the forced write of the previous case has already sent
    // frames to this same reader.
    const size_t framesBefore = reader.ReceivedFrameCount();
    const CtlResult refused = Run({"write", file, "--port", reader.SlavePath()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    const std::vector<std::string> lines = Lines(refused.err);
    // More lines than listed fields are needed because a summary line closes the output. For "one
    // field" that means at least two lines. Stopping here also keeps the indexing below in range.
    ASSERT_GT(lines.size(), c.fields.size()) << refused.err;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      // Searching backwards from position 0 can match only at the start, so this is a "starts
      // with" test. What follows the field's name, the reason, is left open.
      EXPECT_EQ(lines[i].rfind("tavrelctl: " + file + ": " + c.fields[i] + ": ", 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines.back(), "tavrelctl: " + file +
                                " holds fields outside their encodings; nothing was sent (--force sends it as it is)");
    // An unchanged count means that the reader was not even asked for its current record: the file
    // is judged before any exchange.
    EXPECT_EQ(reader.ReceivedFrameCount(), framesBefore) << "nothing was sent";

    const CtlResult forced = Run({"write", file, "--force", "--port", reader.SlavePath()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, reader.SlavePath() + ": written and verified\n");
    EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(c.record));
  }
}

// The reader starts with every field changed, so a reset that did nothing could not pass. The
// frames it received then show that the printed record was read back from the reader after the
// reset.
TEST_F(CtlReaders, DefaultsResetsTheReaderAndShowsWhatItReadBack) {
  PtyReader& reader = StartSerialReader();
  reader.SetRecord(EveryFieldChanged());
  const CtlResult result = Run({"defaults", "--port", reader.SlavePath()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(DefaultWorkParam()));
  EXPECT_NE(result.out.find(reader.SlavePath() + ": Decode type:             ISO\n"), std::string::npos) << result.out;
  const auto frames = reader.ReceivedFrames();
  // Exactly two frames, the reset and then the read; byte 3 of a frame holds its command. The size
  // must be right before either frame is indexed.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][3], CMD_SET_DEFAULT);
  EXPECT_EQ(frames[1][3], CMD_READ_WORKPARAM);
}

TEST_F(CtlReaders, ReadersThatCannotBeOpenedSayWhatToDo) {
  SimHidBackend& hid = UseHidReader();
  hid.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.attributesOnly = true; }));
  // Three names that fail in three ways: a reader that is there but may not be opened, a bare name
  // that is looked up under /dev and missing, and a name with a path in it that is rejected as no
  // port name.
  const CtlResult refused = Run({"version", "--port", "USB-HID", "--port", "ttyTavrelAbsent", "--port", "../etc"});
  EXPECT_EQ(refused.status, 1);
  const std::vector<std::string> lines = Lines(refused.err);
  ASSERT_EQ(lines.size(), 3u) << refused.err;
  EXPECT_EQ(
      lines[0].rfind(
          "USB-HID: open failed: no permission to open the Q350 reader at sim-hid:reader: install a udev rule", 0),
      0u)
      << lines[0];
  EXPECT_NE(lines[0].find("ATTRS{idVendor}==\"1136\", ATTRS{idProduct}==\"3002\""), std::string::npos);
  EXPECT_EQ(lines[1], "ttyTavrelAbsent: open failed: /dev/ttyTavrelAbsent does not exist (is the reader plugged in?)");
  EXPECT_EQ(lines[2].rfind("../etc: open failed: \"../etc\" is not a port name", 0), 0u) << lines[2];
  ExpectPortsReleased(serialReaders_);

  // With no reader present the message changes from one about rights to one about nothing being
  // found, and carries code -1.
  hid.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.unplugged = true; }));
  EXPECT_EQ(Run({"version", "--port", "USB-HID"}).err,
            "USB-HID: open failed: no Q350 reader found on USB-HID (code -1)\n");

  // A reader whose open for transfers fails for another reason than rights
  // (a device error, or one going away) is no reader that stays silent.
  hid.SetHidFaults(Made<SimHidFaults>([](auto& f) {
    f.attributesOnly = true;
    // Set to replace the refusal for lack of rights that attributesOnly gave above. The message
    // then ends in the system's text for EIO and offers no udev rule, which would not help here.
    f.openError = EIO;
  }));
  EXPECT_EQ(Run({"version", "--port", "USB-HID"}).err,
            "USB-HID: open failed: cannot open the Q350 reader at sim-hid:reader: Input/output error\n");

  // A serial port held by another program.
  PtyReader& reader = StartSerialReader();
  // The result has to stay in a named variable: the port is in use only as long as it lives, and
  // it must outlast the run below.
  const SerialOpenResult holder = SerialPort::Open(reader.SlavePath());
  ASSERT_TRUE(holder.Opened());
  EXPECT_EQ(Run({"version", "--port", reader.SlavePath()}).err,
            reader.SlavePath() + ": open failed: " + reader.SlavePath() +
                " is in use by another program, or cannot be set up as a serial port\n");
}

// A symbolic link left behind by a device that went says so, rather than that
// its name is no port name; a chain of links names the end that is missing.
TEST_F(CtlReaders, ADanglingLinkNamesTheDeviceThatIsNotThere) {
  const std::string missing = "/dev/ttyTavrelAbsent";
  const std::string direct = TempPath("q350");
  const std::string chain = TempPath("chain");
  ASSERT_EQ(symlink(missing.c_str(), direct.c_str()), 0);
  ASSERT_EQ(symlink("q350", chain.c_str()), 0);  // relative, to the first link
  // Both names must lead to the same missing device. For the chain the text skips the link in
  // between, since naming q350 would point at something that does exist.
  for (const std::string& link : {direct, chain}) {
    SCOPED_TRACE(link);
    const CtlResult result = Run({"version", "--port", link});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, link + ": open failed: " + link + " is a link to " + missing +
                              ", a device that is not there (is the reader plugged in?)\n");
  }
}

// One reader named twice, by the same name or by two, runs once, with one
// result line, rather than failing as in use by itself.
TEST_F(CtlReaders, AReaderNamedTwiceIsUsedOnce) {
  PtyReader& reader = StartSerialReader();
  UseHidReader();
  const std::string link = TempPath("reader");
  ASSERT_EQ(symlink(reader.SlavePath().c_str(), link.c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string versionLine = std::string(": ") + kVersionLine + "\n";
  // The result is labelled with the name given first, and the note about the second goes to the
  // error output without changing the exit status. Identical names get a shorter note than two
  // different names for one reader. The last case shows that a match does not depend on opening:
  // the absent port is still reported once, as /dev/ttyTavrelAbsent under both names, and fails
  // once.
  const Case cases[] = {
      {{"version", "--simulate", "--port", "sim", "--port", "sim"}, 0, "sim" + versionLine,
       "tavrelctl: sim is named twice; it is used once\n"},
      {{"version", "--port", link, "--port", reader.SlavePath()}, 0, link + versionLine,
       "tavrelctl: " + link + " and " + reader.SlavePath() + " are one reader named twice; it is used once\n"},
      {{"version", "--port", "USB-HID", "--port", "usb-hid"}, 0, "USB-HID" + versionLine,
       "tavrelctl: USB-HID and usb-hid are one reader named twice; it is used once\n"},
      // The first reader, and the same by its path.
      {{"version", "--port", "USB-HID", "--port", std::string("USB-HID:") + kSimReaderPath}, 0, "USB-HID" + versionLine,
       "tavrelctl: USB-HID and USB-HID:" + std::string(kSimReaderPath) +
           " are one reader named twice; it is used once\n"},
      {{"version", "--port", "ttyTavrelAbsent", "--port", "/dev/ttyTavrelAbsent"}, 1, "",
       "tavrelctl: ttyTavrelAbsent and /dev/ttyTavrelAbsent are one reader named twice; it is used once\n"
       "ttyTavrelAbsent: open failed: /dev/ttyTavrelAbsent does not exist (is the reader plugged in?)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const CtlResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  ExpectPortsReleased(serialReaders_);
}

TEST(ReaderLink, SerialOpenFailuresInWordsAnOperatorCanActOn) {
  struct Case {
    int error;
    std::string text;
  };
  // EBUSY covers two causes that the text names together. An error without wording of its own,
  // such as EIO, falls back to the system's message with the path in front.
  const Case cases[] = {
      {ENOENT, "/dev/ttyUSB0 does not exist (is the reader plugged in?)"},
      {EBUSY, "/dev/ttyUSB0 is in use by another program, or cannot be set up as a serial port"},
      {ENOTTY, "/dev/ttyUSB0 is not a serial port"},
      {EIO, "cannot open /dev/ttyUSB0: " + std::string(std::strerror(EIO))},
  };
  for (const Case& c : cases) EXPECT_EQ(ExplainSerialOpenFailure("/dev/ttyUSB0", c.error), c.text);
}

// A port refused for lack of rights says what grants access, the same in
// `ports` and when a command opens it: joining the node's group, or for a
// node only root may open, a udev rule.
TEST_F(CtlReaders, PortsAndOpenFailuresGiveOneExplanationPerRefusedPort) {
  PtyReader& open = StartSerialReader();
  FakePortSystem system(TempPath("system"));
  // This port is really there, so its entry in the made-up system must let the user in: with mode
  // 0620 the group may only write, and access comes from the user owning the node.
  system.AddNode(open.SlavePath(), 0620, 5, "tty", FakePortSystem::kUser, "me");
  system.AddNode("/dev/ttyTavrelGroup", 0660, FakePortSystem::kDialout, "dialout");
  system.AddNode("/dev/ttyTavrelRootOnly", 0600);
  CtlHooks hooks;
  hooks.reader.Ports = system.System();
  // The absent port is listed here but never added to the system above, so the listing has to drop
  // it.
  hooks.reader.PortSource = [&]() -> std::optional<std::vector<SerialPortEntry>> {
    return std::vector<SerialPortEntry>{{open.SlavePath(), "Sim UART"},
                                        {"/dev/ttyTavrelAbsent", "Gone"},
                                        {"/dev/ttyTavrelGroup", ""},
                                        {"/dev/ttyTavrelRootOnly", ""}};
  };
  // Kept in one string and compared in both places below, so the listing and the failed open
  // cannot drift apart in their advice.
  const std::string group =
      "no permission to open /dev/ttyTavrelGroup (crw-rw---- root dialout): add yourself to the dialout group and "
      "log in again (sudo usermod -aG dialout $USER)";
  const std::string rootOnly =
      "no permission to open /dev/ttyTavrelRootOnly (crw------- root root): only root may read and write it; give "
      "it to the dialout group with a udev rule, e.g. in /etc/udev/rules.d/70-tavrel.rules: "
      "KERNEL==\"ttyTavrelRootOnly\", GROUP=\"dialout\", MODE=\"0660\" (then sudo udevadm trigger), and add yourself "
      "to the dialout group and log in again (sudo usermod -aG dialout $USER)";
  SimHidBackend& hid = UseHidReader();
  hid.Unplug();
  const CtlResult ports = Run({"ports"}, hooks);
  EXPECT_EQ(ports.status, 0);
  const std::vector<std::string> lines = Lines(ports.out);
  // Three serial ports remain of the four offered, and the unplugged HID reader still takes up a
  // line of its own.
  ASSERT_EQ(lines.size(), 4u) << ports.out;
  EXPECT_EQ(lines[0], open.SlavePath() + "\tSim UART");
  // The columns are name, description and access, parted by tabs. An empty description keeps its
  // column, hence two tabs in a row. A node directly under /dev is shown without that folder.
  EXPECT_EQ(lines[1], "ttyTavrelGroup\t\tno access: " + group);
  EXPECT_EQ(lines[2], "ttyTavrelRootOnly\t\tno access: " + rootOnly);

  // No such nodes in fact: each open fails, and the node as the system
  // shows it says why.
  const CtlResult version = Run({"version", "--port", "ttyTavrelGroup", "--port", "ttyTavrelRootOnly"}, hooks);
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(Lines(version.err), (std::vector<std::string>{"ttyTavrelGroup: open failed: " + group,
                                                          "ttyTavrelRootOnly: open failed: " + rootOnly}));
}

TEST_F(CtlReaders, PortsListsEveryHidReaderByNode) {
  PtyReader& open = StartSerialReader();
  CtlHooks hooks;
  hooks.reader.PortSource = [&]() -> std::optional<std::vector<SerialPortEntry>> {
    return std::vector<SerialPortEntry>{{open.SlavePath(), "Sim UART"}, {"/dev/ttyTavrelAbsent", "Gone"}};
  };
  struct Case {
    const char* name;
    SimHidFaults faults;
    std::string hidLines;
  };
  // A reader that is found is listed with its node after "USB-HID:", with or without rights to
  // open it. With none found only the bare "USB-HID" is left, followed by the reason, and the
  // command still exits 0.
  const Case cases[] = {
      {"a reader", {}, "USB-HID:sim-hid:reader\tQ350 Card Reader\n"},
      {"a reader without access rights", Made<SimHidFaults>([](auto& f) { f.attributesOnly = true; }),
       "USB-HID:sim-hid:reader\tQ350 Card Reader\tno access: " + ExplainHidPermission(kSimReaderPath) + "\n"},
      {"none", Made<SimHidFaults>([](auto& f) { f.unplugged = true; }),
       "USB-HID\tno usable Q350 reader: no Q350 reader found on USB-HID (code -1)\n"},
  };
  UseHidReader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hidReader_->SetHidFaults(c.faults);
    const CtlResult result = Run({"ports"}, hooks);
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = Lines(result.out);
    // One serial line and one HID line: the port that does not exist is left out here too.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0], open.SlavePath() + "\tSim UART");
    EXPECT_EQ(lines[1] + "\n", c.hidLines);
  }
  ExpectPortsReleased(serialReaders_);
}

TEST_F(CtlReaders, AHidReaderIsNamedByItsNode) {
  UseHidReader();
  const CtlResult named = Run({"version", "--port", "USB-HID:sim-hid:reader"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, std::string("USB-HID:sim-hid:reader: ") + kVersionLine + "\n");

  // A working HID reader is attached, so exit 1 shows that a node given by name is not swapped for
  // another reader that happens to be there.
  const CtlResult other = Run({"version", "--port", "USB-HID:/dev/hidraw-none"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err.rfind("USB-HID:/dev/hidraw-none: open failed: ", 0), 0u) << other.err;
}

TEST_F(CtlReaders, SimulateBringsItsOwnReaderOnBothLinks) {
  const CtlResult alone = Run({"version", "--simulate"});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, std::string("sim: ") + kVersionLine + "\n");

  // Here --simulate stands before the command, which is accepted as well, and both names are
  // served without the test starting any reader of its own.
  const CtlResult both = Run({"--simulate", "version", "--port", "USB-HID", "--port", "sim"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(Lines(both.out),
            (std::vector<std::string>{std::string("USB-HID: ") + kVersionLine, std::string("sim: ") + kVersionLine}));
  ExpectPortsReleased(serialReaders_);
}

TEST_F(CtlReaders, UsageErrorsExitTwoAndHelpIsThere) {
  // Besides unknown words these are missing or surplus arguments, options given to a command that
  // does not take them, and counts that are not positive numbers. Two readers with the plain file
  // name "same.cfg" are refused because without {reader} both would be saved to it.
  const std::vector<std::vector<std::string>> misuses = {
      {},
      {"frobnicate"},
      {"version"},  // no reader
      {"version", "--port"},
      {"version", "--bogus", "--port", "ttyS0"},
      {"write", "--port", "ttyS0"},
      {"diff", "a.cfg"},
      {"show", "a.cfg", "--port", "ttyS0"},
      {"read", "--hex", "--port", "ttyS0"},
      {"read", "--port", "a", "--port", "b", "-o", "same.cfg"},
      {"monitor", "--port", "ttyS0", "--count", "0"},
      {"monitor", "--port", "ttyS0", "--count", "two"},
      {"help", "frobnicate"},
  };
  for (const auto& args : misuses) {
    const CtlResult result = Run(args);
    // The first case has no arguments at all, so its first element must not be touched.
    EXPECT_EQ(result.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(result.err.find("tavrelctl: "), std::string::npos);
    EXPECT_EQ(result.out, "");
  }

  const CtlResult program = Run({"--help"});
  EXPECT_EQ(program.status, 0);
  for (const char* command : {"ports", "version", "read", "write", "defaults", "show", "diff", "monitor"}) {
    // The line break, the two spaces and the trailing space tie the match to the start of a help
    // line, so a command's name inside some other text does not count.
    EXPECT_NE(program.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  const CtlResult help = Run({"help", "write"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tavrelctl write FILE --port NAME...", 0), 0u);
  EXPECT_EQ(Run({"write", "--help"}).out, help.out);
}

TEST_F(CtlReaders, MessagesSayWhatIsWrongAndWhy) {
  const std::string missingFolder = TempPath("missing") + "/saved.cfg";
  const std::string full = "/dev/full";  // a disk that is always full
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of the output
    std::string err;  // a line of the error output
  };
  // Exit status 2 marks a command line refused as given, 1 a run that failed later, as when the
  // record was read but could not be saved. The count of 99999999999 is above 4294967295, the
  // largest 32-bit value, and must be refused, not cut down to fit.
  const Case cases[] = {
      {{"help", "help"}, 0, "Usage: tavrelctl help [COMMAND]\n", ""},
      {{"monitor", "--simulate", "--count", "99999999999"},
       2,
       "",
       "tavrelctl: option --count is too large: the most is 4294967295"},
      {{"monitor", "--decode", "--json", "--simulate"}, 2, "",
       "tavrelctl: --json and --decode cannot be given together"},
      {{"monitor", "--hex", "--decode", "--simulate"}, 2, "",
       "tavrelctl: --hex and --decode cannot be given together"},
      {{"monitor", "--stats", "--reveal", "--simulate"}, 2, "",
       "tavrelctl: --reveal goes with --decode or --json"},
      {{"read", "--follow", "--simulate"}, 2, "",
       "tavrelctl: read takes no --follow; usage: tavrelctl read --port NAME... [-o FILE.cfg] [--json]"},
      // An option as typed reaches the terminal escaped, as every other
      // text quoted in a message does: no control byte can act on it.
      {{"version", "--b\x1b[31mad"}, 2, "", "tavrelctl: unknown option --b\\x1B[31mad"},
      {{"version", "--b\x1b[31mad=1", "--simulate"}, 2, "", "tavrelctl: unknown option --b\\x1B[31mad=1"},
      // A known option given a value it does not take is told so; an
      // unknown one is unknown, with or without a value.
      {{"version", "--json=1", "--simulate"}, 2, "", "tavrelctl: option --json takes no value"},
      {{"show", "-\xc3\xa9\r"}, 2, "", "tavrelctl: unknown option -\\xC3\\xA9\\x0D"},
      {{"read", "--simulate", "-o", missingFolder},
       1,
       "",
       "sim: save failed: cannot create " + missingFolder + ": No such file or directory"},
      {{"read", "--simulate", "-o", full},
       1,
       "",
       "sim: save failed: cannot write all of " + full + ": No space left on device"},
  };
  for (const Case& c : cases) {
    // Every case needs at least two arguments for this label, so a new one with a single argument
    // would read past the end.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CtlResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    // Compared at the start only; a case with empty text here accepts whatever the output holds.
    EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
    if (!c.err.empty()) {
      const std::vector<std::string> lines = Lines(result.err);
      // The line must match in full but may stand anywhere in the error output, so other lines
      // around it do no harm.
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.err), lines.end()) << result.err;
    }
  }
}

}  // namespace

}  // namespace tavrel
