// The commands that talk to a reader, as an operator runs them on a USB-HID
// reader: each with its own time limit (version 200 ms; read, write with its
// read-back, and defaults 2000 ms), on fake time so that no test waits for
// real; and read and write with verify at every feature report length.
#include <gtest/gtest.h>

#include <cstring>

#include "settings/config_file.h"
#include "tests/ctl/ctl_test.h"
#include "tests/support/fake_time.h"

namespace tavrel {

namespace {

class CtlOperations : public CtlTest {
 protected:
  // The simulated reader on USB-HID with feature reports of `reportLength`
  // bytes, on this test's time, as are the tool's exchanges.
  SimHidBackend& UseTimedHidReader(size_t reportLength) {
    SimHidBackend& hid = UseHidReader(SimHidOptions{reportLength, false});
    hid.SetClock([this] { return time_.Steady(); });
    time_.Drive(hooks_.reader, 1);
    return hid;
  }

  FakeTime time_;
  CtlHooks hooks_;
};

// A record unlike the default one, with texts that fill several reports.
WorkParam ChangedRecord() {
  WorkParam record = DefaultWorkParam();
  record.PrefixLength = 5;
  std::memcpy(record.Prefix, "PRE-1", 5);
  record.SuffixLength = 3;
  std::memcpy(record.Suffix, "SUF", 3);
  record.AamvaT3Spaces = 2;
  return record;
}

TEST_F(CtlOperations, EachCommandKeepsItsOwnTimeLimit) {
  const std::string file = WriteRecord("changed.cfg", ChangedRecord());
  struct Case {
    std::vector<std::string> args;
    uint32_t delayMs;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"version"}, 150, 0, ""},
      {{"version"}, 250, 1, "USB-HID: version failed: no reply in time (code -101)\n"},
      {{"read"}, 1500, 0, ""},
      {{"read"}, 2100, 1, "USB-HID: read failed: no reply in time (code -101)\n"},
      {{"write", file}, 1500, 0, ""},
      {{"write", file}, 2100, 1, "USB-HID: write failed: no reply in time (code -101)\n"},
      {{"defaults"}, 1500, 0, ""},
      {{"defaults"}, 2100, 1, "USB-HID: defaults failed: no reply in time (code -101)\n"},
  };
  SimHidBackend& hid = UseTimedHidReader(257);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.delayMs));
    hid.SetReaderFaults(Made<ReaderFaults>([&](auto& f) { f.replyDelayMs = c.delayMs; }));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--port", "USB-HID"});
    const CtlResult result = Run(args, hooks_);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.err, c.err);
  }
}

// The 124-byte record travels in as many reports as the length needs: one
// (257), three (65), seventeen (9), and exactly two full ones (66: a 130-byte
// frame in two payloads of 65). Each report's ID byte is the link's, never
// part of a reply.
TEST_F(CtlOperations, ReadAndWriteWithVerifyAtEveryReportLength) {
  const std::string file = WriteRecord("changed.cfg", ChangedRecord());
  for (const size_t length : {257, 65, 9, 66}) {
    SCOPED_TRACE(length);
    SimHidBackend& hid = UseTimedHidReader(length);
    hid.SetRecord(ChangedRecord());
    const std::string saved = TempPath("read-" + std::to_string(length) + ".cfg");
    const CtlResult read = Run({"read", "--port", "USB-HID", "-o", saved}, hooks_);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(FileBytes(saved), RecordBytes(ChangedRecord()));

    hid.SetRecord(DefaultWorkParam());
    const CtlResult written = Run({"write", file, "--port", "USB-HID"}, hooks_);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "USB-HID: written and verified\n");
    EXPECT_EQ(RecordBytes(hid.Record()), RecordBytes(ChangedRecord()));
  }
}

}  // namespace

}  // namespace tavrel
