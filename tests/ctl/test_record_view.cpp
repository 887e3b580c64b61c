#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "ctl/record_view.h"
#include "diag/text_escape.h"
#include "settings/track_format.h"
#include "tests/ctl/ctl_test.h"
#include "tests/ctl/json_reader.h"

namespace tavrel {

namespace {

std::map<std::string, std::string> TextByLabel(const WorkParam& record) {
  std::map<std::string, std::string> shown;
  for (const RecordField& field : DescribeRecord(record)) shown[field.label] = field.text;
  return shown;
}

TEST(RecordView, DefaultRecordByNameAndMeaning) {
  const std::map<std::string, std::string> expected = {
      {"Track order", "Track 1/2/3"},
      {"Warn mode", "all tracks failed"},
      {"Head position", "tracks 2/3"},
      {"STX/ETX", "off"},
      {"ISO/AAMVA auto", "off"},
      {"Send on error", "on"},
      {"Track 1 bits per char", "7"},
      {"Track 1 char set", "IATA"},
      {"Track 1 start sentinel", "\"%\""},
      {"Track 1 end sentinel", "\"?\""},
      {"Track 1 output SS", "\"%\""},
      {"Track 1 output ES", "\"?\""},
      {"Track 1 start mark key", "none"},
      {"Track 1 start mark text", "\"\""},
      {"Track 1 end mark", "CR+LF"},
      {"Track 2 bits per char", "5"},
      {"Track 2 char set", "ISO"},
      {"Track 2 start sentinel", "\";\""},
      {"Track 2 end sentinel", "\"?\""},
      {"Track 2 output SS", "\";\""},
      {"Track 2 output ES", "\"?\""},
      {"Track 2 start mark key", "none"},
      {"Track 2 start mark text", "\"\""},
      {"Track 2 end mark", "CR+LF"},
      {"Track 3 bits per char", "5"},
      {"Track 3 char set", "ISO"},
      {"Track 3 start sentinel", "\";\""},
      {"Track 3 end sentinel", "\"?\""},
      {"Track 3 output SS", "\"+\""},
      {"Track 3 output ES", "\"?\""},
      {"Track 3 start mark key", "none"},
      {"Track 3 start mark text", "\"\""},
      {"Track 3 end mark", "CR+LF"},
      {"Decode type", "ISO"},
      {"Prefix", "\"\""},
      {"Suffix", "\"\""},
      {"Error chars", "\"\""},
      {"HID mode", "keyboard emulation"},
      {"AAMVA track 3 spaces", "no change"},
      {"Spare", "0xFF"},
  };
  EXPECT_EQ(TextByLabel(DefaultWorkParam()), expected);
}

// One field changed from the default record, and how it then shows.
struct FieldCase {
  const char* label;
  std::function<void(WorkParam&)> change;
  std::string shown;
};

TEST(RecordView, EachFieldShowsItsMeaningAndUnknownValuesTheirBytes) {
  const FieldCase cases[] = {
      {"Track order", [](WorkParam& r) { EncodeTrackOrder(11, r); }, "Track 3/12"},
      {"Track order", [](WorkParam& r) { SetOptionField(r, OptionField::TrackOrder, 13); }, "unknown (code 13)"},
      {"Warn mode", [](WorkParam& r) { SetOptionField(r, OptionField::WarnMode, 1); }, "any track failed"},
      {"Warn mode", [](WorkParam& r) { SetOptionField(r, OptionField::WarnMode, 3); }, "unknown (3)"},
      {"Head position", [](WorkParam& r) { SetOptionField(r, OptionField::HeadPosition, 0); }, "tracks 1/2"},
      {"STX/ETX", [](WorkParam& r) { SetOptionField(r, OptionField::StxEtx, 1); }, "on"},
      {"Decode type", [](WorkParam& r) { SetOptionField(r, OptionField::IsoAamvaAuto, 1); }, "ISO/AAMVA"},
      {"Decode type", [](WorkParam& r) { ApplyDecodePreset("AAMVA", r); }, "AAMVA"},
      {"Decode type", [](WorkParam& r) { r.CharSet[1] = 1; }, "user-defined"},
      {"Track 2 char set", [](WorkParam& r) { r.CharSet[1] = 9; }, "unknown (9)"},
      {"Track 3 bits per char", [](WorkParam& r) { r.BitsPerChar[2] = 0xFF; }, "255"},
      // A sentinel is shown by the track's own bits per character...
      {"Track 2 start sentinel", [](WorkParam& r) { r.SomCode[1] = EncodeSentinel(5, '='); }, "\"=\""},
      // ...and is unknown when it does not encode back (parity) or the bits are not 5 to 7.
      {"Track 2 start sentinel", [](WorkParam& r) { r.SomCode[1] ^= 0x80; }, "unknown (0xD8)"},
      {"Track 3 end sentinel", [](WorkParam& r) { r.BitsPerChar[2] = 4; }, "unknown (0xF8)"},
      {"Track 1 output SS", [](WorkParam& r) { r.OutputSS[0] = 0; }, "none"},
      {"Track 1 output ES", [](WorkParam& r) { r.OutputES[0] = 0x0D; }, "\"\\x0D\""},
      {"Track 1 start mark key", [](WorkParam& r) { SetStartMark(0, 2, "Q", r); }, "CTL+ALT"},
      {"Track 1 start mark text", [](WorkParam& r) { SetStartMark(0, 2, "Q", r); }, "\"Q\""},
      {"Track 2 start mark key", [](WorkParam& r) { SetStartMark(1, 0, "XY", r); }, "NULL"},
      {"Track 2 start mark text", [](WorkParam& r) { SetStartMark(1, 0, "XY", r); }, "\"XY\""},
      // Every character behind the key, not only the first.
      {"Track 2 start mark text", [](WorkParam& r) { SetStartMark(1, 7, "AB", r); }, "\"AB\""},
      {"Track 2 start mark key", [](WorkParam& r) { SetStartMark(1, 7, "AB", r); }, "F1"},
      {"Track 2 start mark key", [](WorkParam& r) { r.StartMark[1][2] = 'Q'; }, "unknown (0x00 0x00 0x51 0x00)"},
      {"Track 2 start mark text", [](WorkParam& r) { r.StartMark[1][2] = 'Q'; }, "\"\""},
      {"Track 3 end mark", [](WorkParam& r) { r.EndMark[2][1] = 0; }, "CR"},
      {"Track 3 end mark", [](WorkParam& r) { std::memset(r.EndMark[2], 0, 4); }, "none"},
      // Bytes behind the end (or behind a known end mark) are shown by all four bytes.
      {"Track 3 end mark", [](WorkParam& r) { r.EndMark[2][0] = 0; }, "unknown (0x00 0x0A 0x00 0x00)"},
      {"Track 3 end mark", [](WorkParam& r) { r.EndMark[2][2] = '!'; }, "unknown (0x0D 0x0A 0x21 0x00)"},
      {"Track 3 end mark", [](WorkParam& r) { r.EndMark[2][0] = 'A'; }, "unknown (0x41 0x0A 0x00 0x00)"},
      {"Prefix",
       [](WorkParam& r) {
         r.PrefixLength = 3;
         r.Prefix[0] = 'a';
         r.Prefix[1] = '"';
         r.Prefix[2] = 0x80;
       },
       "\"a\\\"\\x80\""},
      // A length beyond its area (a record taken whole from a reader) shows the area only.
      {"Suffix",
       [](WorkParam& r) {
         r.SuffixLength = 200;
         std::fill_n(r.Suffix, kSuffixArea, 'S');
       },
       '"' + std::string(kSuffixArea, 'S') + '"'},
      {"Error chars",
       [](WorkParam& r) {
         r.ErrorCharLength = 2;
         r.ErrorChars[0] = '\\';
         r.ErrorChars[1] = 'E';
       },
       "\"\\\\E\""},
      {"HID mode", [](WorkParam& r) { r.HidMode = kHidModeCompliant; }, "HID compliant"},
      {"HID mode", [](WorkParam& r) { r.HidMode = 0x23; }, "keyboard emulation (0x23)"},
      {"AAMVA track 3 spaces", [](WorkParam& r) { r.AamvaT3Spaces = 0; }, "keep 0"},
      {"Spare", [](WorkParam& r) { r.Spare = 7; }, "0x07"},
  };
  for (const FieldCase& c : cases) {
    WorkParam record = DefaultWorkParam();
    c.change(record);
    EXPECT_EQ(TextByLabel(record)[c.label], c.shown) << c.label;
  }
}

TEST(RecordView, DiffListsTheChangedFieldsAndBytesThatNoFieldShows) {
  const WorkParam before = DefaultWorkParam();
  WorkParam after = before;
  after.Spare = 0;
  SetOptionField(after, OptionField::StxEtx, 1);
  const std::vector<FieldChange> changes = DiffRecords(before, after);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(ChangesAsText(changes), "STX/ETX: off -> on\nSpare: 0xFF -> 0x00\n");
  EXPECT_TRUE(DiffRecords(before, before).empty());
  EXPECT_EQ(ChangesAsJson({}), "{}");

  // A byte behind the prefix's length changes no field, but is a byte change.
  WorkParam hidden = before;
  hidden.Prefix[3] = 'x';
  EXPECT_TRUE(DiffRecords(before, hidden).empty());
  const std::vector<ByteChange> bytes = DiffRecordBytes(before, hidden);
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0].offset, 28u);
  EXPECT_STREQ(bytes[0].member, "Prefix");
  EXPECT_EQ(bytes[0].before, 0xFF);
  EXPECT_EQ(bytes[0].after, 'x');
}

TEST(RecordView, JsonOfEveryFieldIsValidAndTyped) {
  const std::vector<RecordField> fields = DescribeRecord(EveryFieldChanged());
  const auto json = JsonReader::Parse(RecordAsJson(EveryFieldChanged()));
  ASSERT_TRUE(json.has_value()) << RecordAsJson(EveryFieldChanged());
  EXPECT_EQ(json->size(), fields.size() + 1) << "every field, and the one outside its encoding";
  const std::map<std::string, std::string> expected = {
      {"Invalid.Track3EndMark", "0x5A begins no end mark"},
      {"TrackOrder", "Track 3/2/1"},
      {"StxEtx", "true"},
      {"SendOnError", "false"},
      {"Track1BitsPerChar", "6"},
      {"Track1OutputSS", "null"},
      {"Track2OutputES", "\\xE9"},
      {"Track2StartMarkKey", "F12"},
      {"Track2EndMark", "null"},
      {"Prefix", "P\\x0D\\x0A\"\\\\"},
      {"AamvaT3Spaces", "5"},
      {"Spare", "66"},
      {"DecodeType", "ISO/AAMVA"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(json->at(key), value) << key;
}

TEST(TextEscape, UnprintableBytesAreEscapedAndJsonStaysValid) {
  struct Case {
    std::string bytes;
    std::string escaped;
    std::string quoted;
    std::string json;
  };
  const Case cases[] = {
      {"plain text", "plain text", "\"plain text\"", "\"plain text\""},
      {"a\"b\\c", "a\"b\\\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {std::string("\0\r\x7F\xFF", 4), "\\x00\\x0D\\x7F\\xFF", "\"\\x00\\x0D\\x7F\\xFF\"",
       "\"\\u0000\\u000D\\u007F\\u00FF\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeBytes(c.bytes), c.escaped);
    EXPECT_EQ(QuotedBytes(c.bytes), c.quoted);
    EXPECT_EQ(JsonString(c.bytes), c.json);
    const auto parsed = JsonReader::Parse(JsonString(c.bytes));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->at(""), c.bytes);
  }
}

}  // namespace

}  // namespace tavrel
