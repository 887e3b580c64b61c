// Settings applied to a reader on either link: the reader's record read, the
// wanted one worked out, and written and read back only when they differ.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/exchange.h"
#include "reader/apply.h"
#include "reader/apply_report.h"
#include "reader/station_report.h"
#include "settings/field_words.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/apply/apply_test_util.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

using Stage = ApplyFailure::Stage;

// One simulated reader on one link, opened.
class Bench {
 public:
  Bench(bool serial, const DiagnosticLog& log) : serial_(serial), connection_(TestReaderContext(log, &hid_)) {}
  bool Open() { return serial_ ? pty_.Start() && connection_.OpenSerial(pty_.SlavePath()).Usable()
                               : connection_.OpenHid().Usable(); }
  void SetRecord(const WorkParam& record) { serial_ ? pty_.SetRecord(record) : hid_.SetRecord(record); }
  WorkParam Record() { return serial_ ? pty_.Record() : hid_.Record(); }
  void SetFaults(const ReaderFaults& faults) { serial_ ? pty_.SetFaults(faults) : hid_.SetReaderFaults(faults); }
  std::vector<std::vector<uint8_t>> Frames() { return serial_ ? pty_.ReceivedFrames() : hid_.ReceivedFrames(); }
  ReaderConnection& Connection() { return connection_; }

 private:
  bool serial_;
  PtyReader pty_;
  SimHidBackend hid_;
  ReaderConnection connection_;
};

WorkParam WithSuffix(WorkParam record, const char* suffix) {
  record.SuffixLength = static_cast<uint8_t>(std::strlen(suffix));
  std::memcpy(record.Suffix, suffix, record.SuffixLength);
  return record;
}

// The default record with a track 1 of 5 bits per character, whose
// sentinels cannot be "%".
WorkParam FiveBitTrack1() {
  WorkParam record = DefaultWorkParam();
  record.BitsPerChar[0] = 5;
  record.SomCode[0] = record.SomCode[1];
  record.EomCode[0] = record.EomCode[1];
  return record;
}

struct Case {
  const char* name;
  WorkParam held;             // the reader's record
  WantedSettings wanted;
  ApplyMode mode = ApplyMode::Write;
  ReaderFaults faults{};
  std::string said;           // DescribeApplied's text, or the start of DescribeApplyFailure's
  std::optional<Stage> failure;
  size_t writes = 0;          // write commands sent
  std::optional<WorkParam> after = std::nullopt;  // the reader's record at the end; empty: `held`
};

class ApplyTest : public CoreFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ApplyTest, ReadersBroughtToTheSettings) {
  const WorkParam defaults = DefaultWorkParam();
  WorkParam hiddenBytes = defaults;  // a byte behind the prefix's length, which no field shows
  hiddenBytes.Prefix[5] = 'Z';
  const std::array<uint8_t, kPrefixArea> zeros{};
  WorkParam longPrefix = defaults;  // a length beyond the prefix's area
  longPrefix.PrefixLength = 40;
  const Case cases[] = {
      {"a patch changes its field", defaults, PatchOf(R"({"Suffix": "\\x0D"})"), ApplyMode::Write, {},
       R"(changed: Suffix: "" -> "\x0D")", std::nullopt, 1, WithSuffix(defaults, "\r")},
      {"a patch already held", WithSuffix(defaults, "\r"), PatchOf(R"({"Suffix": "\\x0D"})"), ApplyMode::Write, {},
       "unchanged", std::nullopt, 0},
      {"a whole record already held", defaults, defaults, ApplyMode::Write, {}, "unchanged", std::nullopt, 0},
      {"a whole record differing in bytes no field shows", defaults, hiddenBytes, ApplyMode::Write, {},
       "changed: Raw.Prefix: " + HexBytes(defaults.Prefix, kPrefixArea) + " -> " +
           HexBytes(hiddenBytes.Prefix, kPrefixArea),
       std::nullopt, 1, hiddenBytes},
      {"two fields, in the record's order", defaults, PatchOf(R"({"Suffix": "E", "Prefix": "S"})"),
       ApplyMode::Write, {}, R"(changed: Prefix: "" -> "S", Suffix: "" -> "E")", std::nullopt, 1,
       WithSuffix([&] { WorkParam r = defaults; r.PrefixLength = 1; r.Prefix[0] = 'S'; return r; }(), "E")},
      {"checking writes nothing", defaults, PatchOf(R"({"Suffix": "\\x0D"})"), ApplyMode::Check, {},
       R"(would change: Suffix: "" -> "\x0D")", std::nullopt, 0},
      {"a sentinel the reader's bits per character cannot carry", FiveBitTrack1(),
       PatchOf(R"({"Track1StartSentinel": "%"})"), ApplyMode::Write, {},
       "settings refused: Track1StartSentinel: \"%\" is no character of 5 bits per character", Stage::Settings, 0},
      {"a value outside its field's encoding", defaults, PatchOf(R"({"Track2BitsPerChar": 4})"), ApplyMode::Write, {},
       "settings refused: Track2BitsPerChar: 4 is not 5, 6 or 7; nothing was written", Stage::Settings, 0},
      {"a raw length beyond its text's area", defaults,
       PatchOf("{\"Raw\": {\"PrefixLength\": \"0x40\", \"Prefix\": \"" + HexBytes(zeros.data(), kPrefixArea) + "\"}}"),
       ApplyMode::Write, {}, "settings refused: Prefix: length 64 is more than the 31 bytes of its text; nothing was written",
       Stage::Settings, 0},
      {"a field already outside its encoding is left so", longPrefix, PatchOf(R"({"Suffix": "E"})"), ApplyMode::Write,
       {}, R"(changed: Suffix: "" -> "E")", std::nullopt, 1, WithSuffix(longPrefix, "E")},
      {"a reader that refuses the read", defaults, PatchOf(R"({"Suffix": "E"})"), ApplyMode::Write,
       Made<ReaderFaults>([](ReaderFaults& f) { f.status = 5; }), "read failed: the reader refused the command",
       Stage::Read, 0},
      {"a reader that stores something else", defaults, PatchOf(R"({"Suffix": "E"})"), ApplyMode::Write,
       Made<ReaderFaults>([](ReaderFaults& f) { f.corruptStoreAt = offsetof(WorkParam, Suffix); }),
       R"(verify failed: Suffix: wrote "E", reader has "\xBA")", Stage::Verify, 1,
       [&] { WorkParam r = WithSuffix(defaults, "E"); r.Suffix[0] ^= 0xFF; return r; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(GetParam(), Log());
    ASSERT_TRUE(bench.Open());
    bench.SetRecord(c.held);
    bench.SetFaults(c.faults);
    const ApplyOutcome outcome = ApplySettings(bench.Connection(), c.wanted, c.mode);
    if (c.failure) {
      ASSERT_TRUE(outcome.Failure);
      EXPECT_EQ(outcome.Failure->stage, *c.failure);
      EXPECT_EQ(DescribeApplyFailure(*outcome.Failure).substr(0, c.said.size()), c.said);
    } else {
      EXPECT_FALSE(outcome.Failure) << DescribeApplyFailure(*outcome.Failure);
      EXPECT_EQ(DescribeApplied(outcome, c.mode).substr(0, c.said.size()), c.said);
    }
    const std::vector<std::vector<uint8_t>> frames = bench.Frames();
    EXPECT_EQ(CountCommand(frames, CMD_WRITE_WORKPARAM), c.writes);
    // A write is read back; otherwise the one read is all.
    EXPECT_EQ(CountCommand(frames, CMD_READ_WORKPARAM), c.writes + 1);
    EXPECT_EQ(RecordBytes(bench.Record()), RecordBytes(c.after.value_or(c.held)));
  }
}

INSTANTIATE_TEST_SUITE_P(Links, ApplyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Serial" : "Hid"; });

using ApplyChanged = CoreFixture;

// "changed", in apply's JSON and the station's report, says that the record
// was written (checking: that it would be). Settings refused and a write the
// reader refuses leave the reader as it was: not changed, though "fields"
// still tells what differs.
TEST_F(ApplyChanged, OnlyWhenTheRecordWasWritten) {
  const WorkParam defaults = DefaultWorkParam();
  struct Row {
    const char* name;
    WantedSettings wanted;
    ApplyMode mode;
    std::optional<ReaderFaults> fromTheWrite;  // the reader's faults once its record was read
    bool changed;
    std::string error;  // the start of "error"; empty: null
  };
  const Row rows[] = {
      {"checking a change", PatchOf(R"({"Suffix": "E"})"), ApplyMode::Check, std::nullopt, true, ""},
      {"settings refused", PatchOf(R"({"Suffix": "E", "Track2BitsPerChar": 4})"), ApplyMode::Write, std::nullopt,
       false, "settings refused: Track2BitsPerChar: 4 is not 5, 6 or 7; nothing was written"},
      {"checking settings refused", PatchOf(R"({"Suffix": "E", "Track2BitsPerChar": 4})"), ApplyMode::Check,
       std::nullopt, false, "settings refused: "},
      {"the reader refuses the write", PatchOf(R"({"Suffix": "E"})"), ApplyMode::Write,
       Made<ReaderFaults>([](ReaderFaults& f) { f.status = 5; }), false,
       "write failed: the reader refused the command (status 5)"},
      // Written, though the reader then holds something else.
      {"the record read back differs", PatchOf(R"({"Suffix": "E"})"), ApplyMode::Write,
       Made<ReaderFaults>([](ReaderFaults& f) { f.corruptStoreAt = offsetof(WorkParam, Suffix); }), true,
       "verify failed: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PtyReader pty;
    ASSERT_TRUE(pty.Start());
    ReaderConnection link(TestReaderContext(Log()));
    ASSERT_TRUE(link.OpenSerial(pty.SlavePath()).Usable());
    std::thread changeFaults;
    if (row.fromTheWrite) {
      // The read is answered late, so that the faults change before the write comes.
      pty.SetFaults(Made<ReaderFaults>([](ReaderFaults& f) { f.replyDelayMs = 200; }));
      changeFaults = std::thread([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pty.ReceivedFrameCount() < 1 && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pty.SetFaults(*row.fromTheWrite);
      });
    }
    StationReport report;
    report.Apply = ApplySettings(link, row.wanted, row.mode);
    if (changeFaults.joinable()) changeFaults.join();
    if (report.Apply.Failure) report.Failure = DescribeApplyFailure(*report.Apply.Failure);

    const SettingsJson applied = AppliedJson("ttyUSB0", report.Apply);
    EXPECT_EQ(applied["changed"], row.changed) << applied.dump();
    EXPECT_EQ(StationReportJson(report, "ttyUSB0")["changed"], row.changed);
    EXPECT_TRUE(applied["fields"].contains("Suffix")) << applied.dump();
    if (row.error.empty()) {
      EXPECT_TRUE(applied["error"].is_null()) << applied.dump();
    } else {
      EXPECT_EQ(applied["error"].get<std::string>().substr(0, row.error.size()), row.error) << applied.dump();
    }
    EXPECT_EQ(RecordBytes(pty.Record()) != RecordBytes(defaults), row.changed && row.mode == ApplyMode::Write);
  }
}

// The JSON line of a change and of a failure: values as settings files give
// them, the reader's name escaped.
TEST(AppliedJson, ChangesAndFailures) {
  ApplyOutcome changed;
  changed.Changes = DiffForApply(DefaultWorkParam(), WithSuffix(DefaultWorkParam(), "\r"));
  EXPECT_EQ(AppliedJson("tty\x01", changed).dump(),
            R"({"reader":"tty\\x01","changed":true,"fields":{"Suffix":{"before":"","after":"\\x0D"}},"error":null})");
  ApplyOutcome failed;
  failed.Failure = ApplyFailure{Stage::Write, "no reply in time (code -101)"};
  EXPECT_EQ(AppliedJson("ttyUSB0", failed).dump(),
            R"j({"reader":"ttyUSB0","changed":false,"fields":{},"error":"write failed: no reply in time (code -101)"})j");
}

}  // namespace

}  // namespace tavrel
