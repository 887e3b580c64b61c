// show, diff and the refusal of files that do not hold a whole record.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "ctl/record_view.h"
#include "settings/track_format.h"
#include "tests/ctl/ctl_test.h"
#include "tests/ctl/json_reader.h"

namespace tavrel {

namespace {

using CtlFiles = CtlTest;

TEST_F(CtlFiles, ShowPrintsEveryFieldAsTextOrJson) {
  const std::string file = WriteRecord("default.cfg", DefaultWorkParam());
  const CtlResult text = Run({"show", file});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, RecordAsText(DescribeRecord(DefaultWorkParam())));
  EXPECT_NE(text.out.find("Track 1 end mark:        CR+LF\n"), std::string::npos) << text.out;

  // Track 3's end mark lies outside its encoding: shown, marked, and exit 1.
  const CtlResult json = Run({"show", "--json", WriteRecord("changed.cfg", EveryFieldChanged())});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
  const auto parsed = JsonReader::Parse(json.out);
  ASSERT_TRUE(parsed.has_value()) << json.out;
  EXPECT_EQ(parsed->size(), DescribeRecord(EveryFieldChanged()).size() + 1);
  EXPECT_EQ(parsed->at("HidMode"), "HID compliant");
  EXPECT_EQ(parsed->at("Track3StartMarkText"), "AB");
  EXPECT_EQ(parsed->at("Track3EndMark"), "unknown (0x5A 0x00 0x00 0x00)");
  EXPECT_EQ(parsed->at("Invalid.Track3EndMark"), "0x5A begins no end mark");
}

TEST_F(CtlFiles, ShowMarksFieldsOutsideTheirEncodings) {
  WorkParam record = DefaultWorkParam();
  record.BitsPerChar[1] = 4;
  record.PrefixLength = 40;
  std::memset(record.Prefix, 'P', kPrefixArea);
  SetStartMark(2, 4, "", record);  // SHIFT alone
  const CtlResult text = Run({"show", WriteRecord("odd.cfg", record)});
  EXPECT_EQ(text.status, 1);
  std::vector<std::string> marked;
  for (const std::string& line : Lines(text.out)) {
    if (line.find("[invalid: ") != std::string::npos) marked.push_back(line);
  }
  EXPECT_EQ(marked, (std::vector<std::string>{
                        "Track 2 bits per char:   4  [invalid: 4 is not 5, 6 or 7]",
                        "Track 3 start mark key:  SHIFT  [invalid: SHIFT alone: a modifier key needs a character behind it]",
                        "Prefix:                  \"" + std::string(kPrefixArea, 'P') + "\"  "
                        "[invalid: length 40 is more than the 31 bytes of its text]",
                    }));
}

TEST_F(CtlFiles, DiffListsOnlyDifferingFieldsAndExitsLikeDiff) {
  const std::string a = WriteRecord("a.cfg", DefaultWorkParam());
  const std::string same = WriteRecord("same.cfg", DefaultWorkParam());
  const std::string changed = WriteRecord("changed.cfg", EveryFieldChanged());

  const CtlResult equal = Run({"diff", a, same});
  EXPECT_EQ(equal.status, 0);
  EXPECT_EQ(equal.out, "");

  const CtlResult differ = Run({"diff", a, changed});
  EXPECT_EQ(differ.status, 1);
  const std::vector<RecordField> fields = DescribeRecord(DefaultWorkParam());
  const std::vector<std::string> lines = Lines(differ.out);
  ASSERT_EQ(lines.size(), fields.size()) << differ.out;  // every field differs
  EXPECT_EQ(lines.front(), "Track order: Track 1/2/3 -> Track 3/2/1");
  EXPECT_EQ(lines.back(), "Spare: 0xFF -> 0x42");
  // A field outside its encoding is marked as show marks it.
  EXPECT_NE(differ.out.find("\nTrack 3 end mark: CR+LF -> unknown (0x5A 0x00 0x00 0x00)  [invalid: 0x5A begins no end "
                            "mark]\n"),
            std::string::npos)
      << differ.out;

  const CtlResult json = Run({"diff", changed, a, "--json"});
  EXPECT_EQ(json.status, 1);
  const auto parsed = JsonReader::Parse(json.out);
  ASSERT_TRUE(parsed.has_value()) << json.out;
  // Every field, the one outside its encoding, and the three texts' areas:
  // emptied over `changed` they hold zeros, where the default record's hold 0xFF.
  EXPECT_EQ(parsed->size(), 2 * fields.size() + 1 + 2 * 3) << json.out;
  EXPECT_EQ(parsed->at("Raw.ErrorChars.b"), "0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF");
  EXPECT_EQ(parsed->at("Invalid.Track3EndMark.a"), "0x5A begins no end mark");
  EXPECT_EQ(parsed->at("Suffix.a"), "\\xFFend");
  EXPECT_EQ(parsed->at("Suffix.b"), "");
  EXPECT_EQ(parsed->at("Track1OutputSS.a"), "null");
  EXPECT_EQ(parsed->at("Track1OutputSS.b"), "%");

  const CtlResult emptyJson = Run({"diff", "--json", a, same});
  EXPECT_EQ(emptyJson.status, 0);
  EXPECT_EQ(emptyJson.out, "{}\n");
}

// Records whose fields show the same but whose bytes differ: the bytes are
// told by the member of "Raw" that holds them, as show --json carries them.
TEST_F(CtlFiles, DiffTellsBytesThatNoFieldShows) {
  struct Case {
    const char* name;
    void (*a)(WorkParam&);
    void (*b)(WorkParam&);
    const char* member;
  };
  const Case cases[] = {
      // A zero byte ends the text shown, but the length sends what follows it.
      {"within the length", [](WorkParam& r) { r.PrefixLength = 3, std::memcpy(r.Prefix, "A\0B", 3); },
       [](WorkParam& r) { r.PrefixLength = 3, std::memcpy(r.Prefix, "A\0C", 3); }, "Prefix"},
      // Two lengths beyond the area show the same clamped text.
      {"lengths beyond the area", [](WorkParam& r) { r.SuffixLength = 40, std::memset(r.Suffix, 'S', kSuffixArea); },
       [](WorkParam& r) { r.SuffixLength = 33, std::memset(r.Suffix, 'S', kSuffixArea); }, "SuffixLength"},
      {"behind the length", [](WorkParam&) {}, [](WorkParam& r) { r.ErrorChars[4] = 'x'; }, "ErrorChars"},
      {"unused option bits", [](WorkParam&) {}, [](WorkParam& r) { r.Options[3] = 0x7F; }, "Options"},
  };
  for (const Case& c : cases) {
    WorkParam a = DefaultWorkParam();
    WorkParam b = DefaultWorkParam();
    c.a(a);
    c.b(b);
    const std::string fileA = WriteRecord("a.cfg", a);
    const std::string fileB = WriteRecord("b.cfg", b);
    const std::string raw = std::string("Raw.") + c.member;

    const CtlResult text = Run({"diff", fileA, fileB});
    EXPECT_EQ(text.status, 1) << c.name;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 1u) << c.name << ": " << text.out;
    EXPECT_TRUE(lines[0].starts_with(raw + ": 0x")) << c.name << ": " << lines[0];

    const CtlResult json = Run({"diff", "--json", fileA, fileB});
    EXPECT_EQ(json.status, 1) << c.name;
    const auto parsed = JsonReader::Parse(json.out);
    ASSERT_TRUE(parsed.has_value()) << json.out;
    EXPECT_EQ(parsed->size(), 2u) << c.name << ": " << json.out;
    EXPECT_NE(parsed->at(raw + ".a"), parsed->at(raw + ".b")) << c.name << ": " << json.out;
  }
}

TEST_F(CtlFiles, FilesWithoutAWholeRecordAreRefusedNeverDefaulted) {
  PtyReader& reader = StartSerialReader();
  const std::string shortFile = WriteRecord("short.cfg", EveryFieldChanged(), kWorkParamSize - 1);
  const std::string missing = TempPath("missing.cfg");
  const std::string good = WriteRecord("good.cfg", DefaultWorkParam());
  // A longer file is not taken by its first 124 bytes.
  const std::string longFile = WriteRecord("long.cfg", EveryFieldChanged());
  {
    std::ofstream append(longFile, std::ios::binary | std::ios::app);
    append << "more";
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"show", shortFile}, 1, "short.cfg holds 123 bytes; a configuration file holds 124"},
      {{"show", missing}, 1, "cannot read " + missing + ": No such file or directory"},
      {{"show", tempDir_}, 1, "cannot read " + tempDir_ + ": Is a directory"},
      {{"diff", good, shortFile}, 2, "short.cfg holds 123 bytes"},
      {{"diff", longFile, good}, 2, "long.cfg holds 128 bytes; a configuration file holds 124"},
      {{"write", shortFile, "--port", reader.SlavePath()},
       1,
       "holds 123 bytes; a configuration file holds 124; nothing was sent"},
      {{"write", longFile, "--port", reader.SlavePath(), "--force"},
       1,
       "long.cfg holds 128 bytes; a configuration file holds 124; nothing was sent"},
  };
  for (const Case& c : cases) {
    const CtlResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[0];
    EXPECT_EQ(result.out, "") << c.args[0];
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_TRUE(reader.ReceivedFrames().empty());
}

}  // namespace

}  // namespace tavrel
