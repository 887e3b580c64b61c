// The record as JSON settings and back, patches set over a record, and what
// bad settings text is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <variant>

#include "settings/field_words.h"
#include "settings/record_diff.h"
#include "settings/record_json.h"
#include "settings/settings_file.h"
#include "settings/track_format.h"
#include "tests/settings/settings_bytes.h"

namespace tavrel {

namespace {

std::string Hex(const WorkParam& record) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : Slice(record, 0)) text += {kDigits[byte >> 4], kDigits[byte & 15]};
  return text;
}

bool SameBytes(const WorkParam& a, const WorkParam& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

SettingsPatch PatchOf(const std::string& json) {
  ParsedSettings parsed = ParseSettingsJson(json);
  if (auto* patch = std::get_if<SettingsPatch>(&parsed)) return std::move(*patch);
  ADD_FAILURE() << json << " is no patch";
  return {};
}

// Every field of `from` as a patch.
SettingsPatch AllFieldsOf(const WorkParam& from) {
  SettingsPatch patch;
  const std::vector<RecordField> fields = DescribeRecord(from);
  for (size_t i = 0; i < fields.size(); ++i) patch.SetValue(i, fields[i].value);
  return patch;
}

// Random records: every byte random, and the default record with a few bytes
// changed, which keeps most fields within their encodings (texts, marks).
std::vector<WorkParam> RandomRecords(size_t count) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> offset(0, kWorkParamSize - 1);
  std::vector<WorkParam> records;
  for (size_t i = 0; i < count; ++i) {
    WorkParam record = DefaultWorkParam();
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    if (i % 2 == 0) {
      for (size_t b = 0; b < kWorkParamSize; ++b) bytes[b] = static_cast<uint8_t>(byte(random));
    } else {
      for (int poke = byte(random) % 6; poke >= 0; --poke) {
        const size_t at = offset(random);
        // Small values make lengths fit their areas and marks end in zeros.
        bytes[at] = static_cast<uint8_t>(poke % 2 == 0 ? byte(random) % 32 : byte(random));
      }
    }
    records.push_back(record);
  }
  return records;
}

TEST(RecordJson, EveryRecordComesBackByteForByte) {
  for (const WorkParam& record : RandomRecords(1500)) {
    const std::string json = RecordToJson(record).dump();
    const ParsedSettings parsed = ParseSettingsFile(json);
    const auto* back = std::get_if<WorkParam>(&parsed);
    ASSERT_NE(back, nullptr) << Hex(record) << "\n" << json;
    ASSERT_TRUE(SameBytes(*back, record)) << Hex(record) << "\n" << json << "\ngave " << Hex(*back);

    // The same values set over the record itself change none of its bytes;
    // set over another record, they make it show exactly these values.
    WorkParam same = record;
    ASSERT_TRUE(AllFieldsOf(record).ApplyTo(same).empty()) << Hex(record);
    ASSERT_TRUE(SameBytes(same, record)) << Hex(record);
    WorkParam other = DefaultWorkParam();
    EncodeTrackOrder(3, other);
    ApplyDecodePreset("AAMVA", other);
    SetStartMark(0, 0, "ABCD", other);
    ASSERT_TRUE(AllFieldsOf(record).ApplyTo(other).empty()) << Hex(record);
    ASSERT_TRUE(DiffRecords(other, record).empty()) << Hex(record);
  }
}

// Any one value a record shows, set alone over that record, is taken and
// changes none of its bytes, as `show --json` cut down to a few fields and
// given to apply would be (a start mark shown by its bytes shows its text as
// "", say).
TEST(RecordJson, OneValueARecordShowsSetOverItChangesNothing) {
  for (const WorkParam& record : RandomRecords(600)) {
    const std::vector<RecordField> fields = DescribeRecord(record);
    for (size_t i = 0; i < fields.size(); ++i) {
      SettingsPatch patch;
      patch.SetValue(i, fields[i].value);
      WorkParam same = record;
      const SettingsErrors errors = patch.ApplyTo(same);
      ASSERT_TRUE(errors.empty()) << fields[i].key << " " << Hex(record) << ": " << DescribeSettingsError(errors[0]);
      ASSERT_TRUE(SameBytes(same, record)) << fields[i].key << " " << Hex(record);
    }
  }
}

TEST(RecordJson, RawCarriesOnlyWhatNoFieldShows) {
  EXPECT_FALSE(RecordToJson(DefaultWorkParam()).contains("Raw"));
  WorkParam record = DefaultWorkParam();
  record.PrefixLength = 2;
  std::memcpy(record.Prefix, "ABC", 3);  // "C" lies behind the length
  SetOptions(record, GetOptions(record) & 0x0FFFFFFFu);
  const SettingsJson json = RecordToJson(record);
  EXPECT_EQ(json["Prefix"], "AB");
  EXPECT_EQ(json["Raw"].size(), 3u) << json.dump();
  EXPECT_EQ(json["Raw"]["Options"], "0xB9 0xF9 0xFF 0x0F");
  EXPECT_EQ(json["Raw"]["PrefixLength"], "0x02");
  EXPECT_TRUE(json["Raw"]["Prefix"].get<std::string>().starts_with("0x41 0x42 0x43 0xFF"));
}

// One field set by a patch over a record, and the bytes that then differ.
struct PatchCase {
  const char* json;
  std::function<void(WorkParam&)> base;    // from the default record
  std::function<void(WorkParam&)> wanted;  // from the base
};

TEST(RecordJson, PatchChangesOnlyTheFieldsItNames) {
  const auto keep = [](WorkParam&) {};
  const PatchCase cases[] = {
      {R"j({"Prefix":"AB"})j", keep, [](WorkParam& r) { r.PrefixLength = 2, r.Prefix[0] = 'A', r.Prefix[1] = 'B'; }},
      // A text keeps the bytes behind it; an empty one clears its area, unless it is empty already.
      {R"j({"Suffix":"\\x0D"})j", [](WorkParam& r) { r.SuffixLength = 3, std::memcpy(r.Suffix, "xyz", 3); },
       [](WorkParam& r) { r.SuffixLength = 1, r.Suffix[0] = '\r'; }},
      {R"j({"Suffix":""})j", [](WorkParam& r) { r.SuffixLength = 3, std::memcpy(r.Suffix, "xyz", 3); },
       [](WorkParam& r) { r.SuffixLength = 0, std::memset(r.Suffix, 0, kSuffixArea); }},
      {R"j({"Suffix":"","Prefix":""})j", keep, keep},
      {R"j({"DecodeType":"AAMVA"})j", keep, [](WorkParam& r) { ApplyDecodePreset("AAMVA", r); }},
      // The decode type the record shows already applies no preset.
      {R"j({"DecodeType":"ISO"})j", [](WorkParam& r) { r.SomCode[1] = EncodeSentinel(5, '='); }, keep},
      {R"j({"Track2BitsPerChar":6,"Track2StartSentinel":"#"})j", keep,
       [](WorkParam& r) { r.BitsPerChar[1] = 6, r.SomCode[1] = EncodeSentinel(6, '#'); }},
      {R"j({"Track1StartMarkKey":"F1","Track1StartMarkText":"AB"})j",
       [](WorkParam& r) { SetStartMark(0, 0, "WXYZ", r); }, [](WorkParam& r) { SetStartMark(0, 7, "AB", r); }},
      {R"j({"Track1StartMarkText":"Q"})j", [](WorkParam& r) { SetStartMark(0, 3, "A", r); },
       [](WorkParam& r) { SetStartMark(0, 3, "Q", r); }},
      {R"j({"Track3StartMarkKey":null})j", [](WorkParam& r) { SetStartMark(2, 0, "AB", r); },
       [](WorkParam& r) { std::memset(r.StartMark[2], 0, 4); }},
      // Raw gives Options only the bits no field names, the fields their own.
      {R"j({"Raw":{"Options":"0x00 0x00 0x00 0x00"},"StxEtx":true})j", keep,
       [](WorkParam& r) { SetOptions(r, (GetOptions(r) & kNamedOptionBits) | 0x200u); }},
      {R"j({"Raw":{"Options":"0x00 0x00 0x00 0xF0"}})j", keep,
       [](WorkParam& r) { SetOptions(r, (GetOptions(r) & kNamedOptionBits) | 0xF0000000u); }},
      {R"j({"HidMode":"keyboard emulation (0x23)","AamvaT3Spaces":0,"Spare":7,"Track2OutputES":null})j", keep,
       [](WorkParam& r) { r.HidMode = 0x23, r.AamvaT3Spaces = 0, r.Spare = 7, r.OutputES[1] = 0; }},
      {R"j({"TrackOrder":"unknown (code 13)","WarnMode":"never","HeadPosition":"tracks 1/2","SendOnError":false})j",
       keep, [](WorkParam& r) { SetOptions(r, 0xFFFFF00Du); }},
  };
  for (const PatchCase& c : cases) {
    WorkParam record = DefaultWorkParam();
    c.base(record);
    WorkParam wanted = record;
    c.wanted(wanted);
    EXPECT_TRUE(PatchOf(c.json).ApplyTo(record).empty()) << c.json;
    EXPECT_EQ(Hex(record), Hex(wanted)) << c.json;
  }
}

// "Raw" alone in a patch changes no field of the record it is set over, and
// brings over what no field shows: the bits 12 to 31 of Options and the
// bytes behind each text's length.
TEST(RecordJson, RawAloneChangesNoField) {
  const std::vector<WorkParam> records = RandomRecords(400);
  for (size_t i = 0; i < records.size(); ++i) {
    const WorkParam& from = records[i];
    const WorkParam& over = records[(i + 1) % records.size()];
    SettingsJson raw = SettingsJson::object();
    for (const RawMember& m : RawMembers()) {
      raw[m.name] = HexBytes(reinterpret_cast<const uint8_t*>(&from) + m.offset, m.size);
    }
    const SettingsPatch patch = PatchOf(SettingsJson{{"Raw", raw}}.dump());
    WorkParam after = over;
    ASSERT_TRUE(patch.ApplyTo(after).empty());
    const std::string trace = "over " + Hex(over) + "\nraw of " + Hex(from) + "\ngave " + Hex(after);
    ASSERT_TRUE(DiffRecords(over, after).empty()) << trace;
    WorkParam again = after;
    ASSERT_TRUE(patch.ApplyTo(again).empty());
    EXPECT_EQ(Hex(again), Hex(after)) << "set again, " << trace;
    EXPECT_EQ(GetOptions(after) & ~kNamedOptionBits, GetOptions(from) & ~kNamedOptionBits) << trace;
    const struct {
      size_t offset, area;
      uint8_t length;
    } texts[] = {{offsetof(WorkParam, Prefix), kPrefixArea, over.PrefixLength},
                 {offsetof(WorkParam, Suffix), kSuffixArea, over.SuffixLength},
                 {offsetof(WorkParam, ErrorChars), kErrorCharArea, over.ErrorCharLength}};
    for (const auto& text : texts) {
      const size_t behind = text.offset + std::min<size_t>(text.length, text.area);
      EXPECT_EQ(Slice(after, behind, text.offset + text.area), Slice(from, behind, text.offset + text.area)) << trace;
    }
  }
}

// A text's length given in "Raw" is taken only when the text shows the same
// with it.
TEST(RecordJson, RawTextLengthKeepsTheTextShown) {
  WorkParam base = DefaultWorkParam();
  base.PrefixLength = 3;
  std::memcpy(base.Prefix, "ABC", 3);
  const struct {
    const char* name;
    uint8_t length;
    uint8_t firstBehind;  // the raw byte just behind "ABC"
    uint8_t lengthAfter;
  } cases[] = {
      {"the bytes behind the text", 3, 'X', 3},
      {"a length that would show them", 31, 'X', 3},
      {"a length that a zero byte ends before", 5, 0, 5},
      {"a length beyond the area", 0x40, 0, 0x40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t area[kPrefixArea];
    std::memset(area, 'X', sizeof area);
    std::memcpy(area, "QQQ", 3);  // where the text is: not taken
    area[3] = c.firstBehind;
    const SettingsJson json{{"Raw", {{"PrefixLength", HexBytes(&c.length, 1)}, {"Prefix", HexBytes(area, sizeof area)}}}};
    WorkParam record = base;
    ASSERT_TRUE(PatchOf(json.dump()).ApplyTo(record).empty());
    WorkParam wanted = base;
    wanted.PrefixLength = c.lengthAfter;
    std::memcpy(wanted.Prefix + 3, area + 3, kPrefixArea - 3);
    EXPECT_EQ(Hex(record), Hex(wanted));
  }
}

// A bad value or text: its problem, its field, what the message says, and
// for broken JSON where.
struct BadCase {
  const char* json;
  SettingsProblem problem;
  const char* field;
  const char* message;
  int line = 0;
  int column = 0;
};

TEST(RecordJson, BadSettingsSayWhatAndWhere) {
  const BadCase cases[] = {
      {"{\n  \"Spare\": 1,\n  \"Prefix\" \"A\"\n}", SettingsProblem::BrokenJson, "", "expected ':'", 3, 14},
      {"{\"Spare\": 1,", SettingsProblem::BrokenJson, "", "unexpected end of input", 1, 13},
      {R"j({"Spare":1,"Spare":2})j", SettingsProblem::DuplicateKey, "Spare", "given twice"},
      {R"j({"Spare":1e400})j", SettingsProblem::BrokenJson, "", "number overflow parsing '1e400'"},
      {R"j({"Raw":{"Prefix":"0x00","Prefix":"0x01"}})j", SettingsProblem::DuplicateKey, "Raw.Prefix", "given twice"},
      {R"j([1,2])j", SettingsProblem::NotAnObject, "", "not an object"},
      {R"j({"trackorder":"Track 1"})j", SettingsProblem::UnknownField, "trackorder", "did you mean TrackOrder?"},
      {R"j({"Raw":{"Spare":"0x00"}})j", SettingsProblem::UnknownField, "Raw.Spare", "is not one of \"Options\""},
      // Names from the file reach a terminal and the log only escaped.
      {R"j({"\u001b[2JSp\u0000are\u00e9":1})j", SettingsProblem::UnknownField, "\\x1B[2JSp\\x00are\\xC3\\xA9",
       "no such field"},
      {R"j({"Raw":{"\u001b]0;x\u0007":"0x00"}})j", SettingsProblem::UnknownField, "Raw.\\x1B]0;x\\x07",
       "\"\\x1B]0;x\\x07\" is not one of"},
      {R"j({"Raw":{"\n":1,"\n":2}})j", SettingsProblem::DuplicateKey, "Raw.\\x0A", "given twice"},
      {R"j({"Raw":{"Options":"0x00"}})j", SettingsProblem::OutOfRange, "Raw.Options", "its 4 bytes"},
      {R"j({"StxEtx":"on"})j", SettingsProblem::WrongType, "StxEtx", "\"on\" is a string, not true or false"},
      {R"j({"Spare":2.5})j", SettingsProblem::WrongType, "Spare", "2.5, a number with a fraction"},
      // Numbers beyond what a field may hold are named as given.
      {R"j({"Spare":18446744073709551615})j", SettingsProblem::OutOfRange, "Spare",
       "18446744073709551615 is more than any field holds; it takes a whole number from 0 to 255"},
      {R"j({"Spare":1e2})j", SettingsProblem::WrongType, "Spare", "100.0, a number not written as a whole number"},
      {R"j({"Spare":-18446744073709551616})j", SettingsProblem::WrongType, "Spare",
       "-1.8446744073709552e+19, a number not written as a whole number"},
      {R"j({"Prefix":["A"]})j", SettingsProblem::WrongType, "Prefix", "an array"},
      {R"j({"Track2CharSet":"ASCII"})j", SettingsProblem::UnknownWord, "Track2CharSet",
       "\"ASCII\" is not one of its words; it takes \"IATA\", \"ABA1\", \"ABA2\" or \"ISO\""},
      {R"j({"TrackOrder":"unknown (code 64)"})j", SettingsProblem::OutOfRange, "TrackOrder", "names no code"},
      {R"j({"Track1BitsPerChar":256})j", SettingsProblem::OutOfRange, "Track1BitsPerChar", "256 is not from 0 to 255"},
      {R"j({"AamvaT3Spaces":-1})j", SettingsProblem::OutOfRange, "AamvaT3Spaces", "-1 is not from 0 to 254"},
      {R"j({"ErrorChars":"ABCDEFGHIJK"})j", SettingsProblem::TooLong, "ErrorChars", "11 bytes long, more than the 10"},
      {R"j({"Track1OutputSS":"AB"})j", SettingsProblem::TooLong, "Track1OutputSS", "not one character"},
      {R"j({"Prefix":"a\\qb"})j", SettingsProblem::BadText, "Prefix", "a backslash that begins neither"},
      {R"j({"Prefix":"é"})j", SettingsProblem::BadText, "Prefix", "beyond ASCII"},
      {R"j({"Suffix":"A\\x00"})j", SettingsProblem::BadText, "Suffix", "a zero byte"},
  };
  for (const BadCase& c : cases) {
    const ParsedSettings parsed = ParseSettingsJson(c.json);
    const auto* errors = std::get_if<SettingsErrors>(&parsed);
    ASSERT_NE(errors, nullptr) << c.json;
    ASSERT_EQ(errors->size(), 1u) << c.json << ": " << DescribeSettingsError(errors->front());
    const SettingsError& error = errors->front();
    EXPECT_EQ(error.problem, c.problem) << c.json;
    EXPECT_EQ(error.field, c.field) << c.json;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.json << ": " << error.message;
    EXPECT_EQ(error.message.find("json.exception"), std::string::npos) << "the library's own prefix: " << error.message;
    EXPECT_EQ(error.line, c.line) << c.json;
    EXPECT_EQ(error.column, c.column) << c.json;
  }
}

TEST(RecordJson, ValuesThatDependOnTheRecordAreCheckedWhereTheyAreSet) {
  // '%' is no character of track 2's 5 bits in the default record, but may
  // be of a reader's: the patch is taken, and refused where it is set.
  SettingsPatch patch = PatchOf(R"j({"Track2StartSentinel":"%","Track1StartMarkKey":"CTL+SHIFT"})j");
  WorkParam fiveBits = DefaultWorkParam();
  SetStartMark(0, 0, "ABCD", fiveBits);
  const WorkParam before = fiveBits;
  const SettingsErrors errors = patch.ApplyTo(fiveBits);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].field, "Track1StartMarkKey");
  EXPECT_NE(errors[0].message.find("\"ABCD\" does not fit behind CTL+SHIFT"), std::string::npos) << errors[0].message;
  EXPECT_EQ(errors[1].field, "Track2StartSentinel");
  EXPECT_EQ(errors[1].problem, SettingsProblem::OutOfRange);
  EXPECT_TRUE(SameBytes(fiveBits, before)) << "nothing set when anything is bad";

  WorkParam sevenBits = DefaultWorkParam();
  sevenBits.BitsPerChar[1] = 7;
  EXPECT_TRUE(patch.ApplyTo(sevenBits).empty());
  EXPECT_EQ(sevenBits.SomCode[1], EncodeSentinel(7, '%'));

  // A whole record is set over the default record at once, and the decode
  // type must match the decoding fields given with it.
  SettingsJson json = RecordToJson(DefaultWorkParam());
  json["DecodeType"] = "PBOC";
  const ParsedSettings whole = ParseSettingsJson(json.dump());
  const auto* wholeErrors = std::get_if<SettingsErrors>(&whole);
  ASSERT_NE(wholeErrors, nullptr);
  EXPECT_TRUE(DescribeSettingsError(wholeErrors->front())
                  .starts_with("DecodeType: \"PBOC\" does not match the decoding fields, which make \"ISO\"; it takes"))
      << DescribeSettingsError(wholeErrors->front());
}

// A start mark is set only when its bytes read back as the key and text
// given; a modifier key alone reads back as itself (and is outside its
// encoding, which the record's check tells).
TEST(RecordJson, StartMarkThatReadsBackAsAnotherIsRefused) {
  struct Case {
    const char* json;
    const char* error;  // the start of the error; empty when the mark is set
  };
  const Case cases[] = {
      {R"j({"Track1StartMarkKey":"NULL","Track1StartMarkText":"A"})j", ""},
      {R"j({"Track1StartMarkKey":"SHIFT","Track1StartMarkText":""})j", ""},
      {R"j({"Track1StartMarkKey":"NULL","Track1StartMarkText":""})j",
       "Track1StartMarkKey: NULL needs a text behind it (null: no start mark)"},
      {R"j({"Track1StartMarkKey":"NULL"})j", "Track1StartMarkKey: NULL needs a text behind it (null: no start mark)"},
      {R"j({"Track1StartMarkKey":"NULL","Track1StartMarkText":"\\x81A"})j",
       "Track1StartMarkText: NULL with \"\\\\x81A\" reads back as F2 with \"A\""},
      {R"j({"Track1StartMarkKey":"CTL","Track1StartMarkText":"\\x10A"})j",
       "Track1StartMarkText: CTL with \"\\\\x10A\" reads back as CTL+SHIFT with \"A\""},
  };
  for (const Case& c : cases) {
    WorkParam record = DefaultWorkParam();
    const WorkParam before = record;
    const SettingsErrors errors = PatchOf(c.json).ApplyTo(record);
    if (*c.error == '\0') {
      EXPECT_TRUE(errors.empty()) << c.json << ": " << DescribeSettingsError(errors.front());
      const SettingsJson shown = RecordToJson(record);
      const SettingsJson given = SettingsJson::parse(c.json);
      EXPECT_EQ(shown["Track1StartMarkKey"], given["Track1StartMarkKey"]) << c.json;
      EXPECT_EQ(shown["Track1StartMarkText"], given["Track1StartMarkText"]) << c.json;
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << c.json;
    EXPECT_TRUE(DescribeSettingsError(errors.front()).starts_with(c.error))
        << c.json << ": " << DescribeSettingsError(errors.front());
    EXPECT_TRUE(SameBytes(record, before)) << c.json;
  }
}

TEST(RecordJson, PartialObjectIsAPatchThatNamesWhatItLacks) {
  SettingsJson json = RecordToJson(DefaultWorkParam());
  json.erase("Spare");
  json.erase("Track2EndMark");
  json.erase("DecodeType");  // holds no bytes: not missed
  const ParsedSettings parsed = ParseSettingsJson(json.dump());
  const auto* patch = std::get_if<SettingsPatch>(&parsed);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->MissingFields(), (std::vector<std::string>{"Track2EndMark", "Spare"}));
}

// The text padded with spaces to `size` bytes.
std::string Padded(std::string text, size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST(SettingsFile, ToldApartByContent) {
  struct Case {
    std::string content;
    const char* kind;  // "record", "patch" or the error's message
  };
  WorkParam jsonLike = DefaultWorkParam();  // 124 bytes beginning with '{' are still a record
  jsonLike.Options[0] = '{';
  const std::string json = RecordToJson(DefaultWorkParam()).dump();
  const Case cases[] = {
      {std::string(reinterpret_cast<const char*>(&jsonLike), kWorkParamSize), "record"},
      // Broken JSON of a record's size is still broken JSON: no record
      // within its encodings is text, as its bits per character are not.
      {Padded("{\"Suffix\": \"\\\\x0D\",}", kWorkParamSize), "line 1, column 20: syntax error"},
      {Padded("{\"Prefix\": \"\xC3\xA9\" \"Suffix\": 1}", kWorkParamSize), "unexpected string literal; expected '}'"},
      {json, "record"},
      {"  {\"Spare\": 3}\n", "patch"},
      {std::string(123, 'x'), "holds 123 bytes; a configuration file holds 124"},
      {std::string(125, '\0'), "holds 125 bytes; a configuration file holds 124"},
      {"", "holds 0 bytes; a configuration file holds 124"},
      {"\n{\"Spare\": 3,}", "syntax error"},
      {"[\"Spare\"]", "not an object of settings"},
      {std::string(kSettingsFileLimit + 1, ' '), "holds more than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    const ParsedSettings parsed = ParseSettingsFile(c.content);
    std::string kind = std::holds_alternative<WorkParam>(parsed) ? "record" : "patch";
    if (const auto* errors = std::get_if<SettingsErrors>(&parsed)) kind = DescribeSettingsError(errors->front());
    EXPECT_NE(kind.find(c.kind), std::string::npos) << c.content.substr(0, 40) << ": " << kind;
  }
}

}  // namespace

}  // namespace tavrel
