#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "tests/settings/settings_bytes.h"

namespace tavrel {

namespace {

// The default record written out by hand, byte for byte.
Bytes ExpectedDefault() {
  Bytes b(kWorkParamSize, 0xFF);
  const Bytes head = {
      0xB9, 0xF9, 0xFF, 0xFF,  // Options 0xFFFFF9B9
      7,    5,    5,           // BitsPerChar
      0,    3,    3,           // CharSet
      0x8A, 0x58, 0x58,        // SomCode
      0x3E, 0xF8, 0xF8,        // EomCode
      '%',  ';',  '+',         // OutputSS
      '?',  '?',  '?',         // OutputES
      0xFF,                    // AamvaT3Spaces
      0x22,                    // HidMode
      0,                       // PrefixLength
  };
  std::copy(head.begin(), head.end(), b.begin());
  b[56] = 0;                                        // SuffixLength
  for (size_t i = 88; i < 100; ++i) b[i] = 0;       // StartMark
  for (size_t t = 0; t < 3; ++t) {                  // EndMark CR LF 0 0
    b[100 + 4 * t] = 0x0D;
    b[101 + 4 * t] = 0x0A;
    b[102 + 4 * t] = 0;
    b[103 + 4 * t] = 0;
  }
  b[113] = 0;                                       // ErrorCharLength
  return b;
}

TEST(WorkParamTest, UnsetRecordBecomesTheDefaultRecord) {
  WorkParam record = UnsetRecord();
  FillWorkParamDefaults(record);
  EXPECT_EQ(RecordBytes(record), ExpectedDefault());
  EXPECT_EQ(RecordBytes(DefaultWorkParam()), ExpectedDefault());
}

TEST(WorkParamTest, DefaultsTouchOnlyUnsetOrInvalidFields) {
  struct Case {
    const char* name;
    std::vector<ByteAt> input;     // written into an unset record
    std::vector<ByteAt> expected;  // where the result differs from the default record
  };
  const Case cases[] = {
      {"options with one byte 0xFE kept", {{3, 0xFE}}, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFE}}},
      {"options 0 kept", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"prefix length 31 kept", {{24, 31}}, {{24, 31}}},
      {"prefix length 32 cleared", {{24, 32}}, {}},
      {"suffix length 31 kept", {{56, 31}}, {{56, 31}}},
      {"suffix length 32 cleared", {{56, 32}}, {}},
      {"bits 4 on track 2 become 5", {{5, 4}}, {}},
      {"bits 8 on track 1 become 7", {{4, 8}}, {}},
      {"bits 6 kept on track 1", {{4, 6}}, {{4, 6}}},
      {"bits 7 kept on track 3", {{6, 7}}, {{6, 7}}},
      {"charset 4 on track 1 becomes 0", {{7, 4}}, {}},
      {"charset 4 on track 3 becomes 3", {{9, 4}}, {}},
      {"charset 2 kept", {{8, 2}}, {{8, 2}}},
      {"end mark led by 0xFF becomes CR LF", {{101, 'A'}, {102, 'B'}, {103, 'C'}}, {}},
      {"end mark led by CR kept whole", {{104, 0x0D}, {105, 'x'}}, {{104, 0x0D}, {105, 'x'}, {106, 0xFF}, {107, 0xFF}}},
      {"start mark led by 0xFF cleared", {{93, 'A'}}, {}},
      {"start mark led by a key kept whole", {{88, 0x11}, {89, 'B'}}, {{88, 0x11}, {89, 'B'}, {90, 0xFF}, {91, 0xFF}}},
      {"error chars: only the first eight count", {{122, 'A'}, {123, 'B'}, {113, 5}}, {{122, 'A'}, {123, 'B'}}},
      {"error chars set: length kept even if unset", {{121, 'X'}}, {{121, 'X'}, {113, 0xFF}}},
      {"error chars set: length kept even if too big", {{114, 'X'}, {113, 40}}, {{114, 'X'}, {113, 40}}},
      {"hid mode 0x23 kept", {{23, 0x23}}, {{23, 0x23}}},
      {"output ss of track 2 none kept", {{17, 0}}, {{17, 0}}},
      {"output es of track 3 kept", {{21, '!'}}, {{21, '!'}}},
      {"sentinel codes kept", {{11, 0x40}, {15, 0}}, {{11, 0x40}, {15, 0}}},
      {"texts, spaces and spare never changed", {{22, 5}, {25, 'p'}, {57, 's'}, {112, 0}}, {{22, 5}, {25, 'p'}, {57, 's'}, {112, 0}}},
  };
  for (const Case& c : cases) {
    WorkParam record = UnsetRecord();
    Poke(record, c.input);
    FillWorkParamDefaults(record);
    WorkParam expected = RecordOf(ExpectedDefault());
    Poke(expected, c.expected);
    EXPECT_EQ(RecordBytes(record), RecordBytes(expected)) << c.name;
  }
}

TEST(WorkParamTest, OptionFieldsReadAndWriteTheirOwnBits) {
  struct Case {
    OptionField field;
    uint32_t mask;
    uint32_t inDefault;
  };
  const Case cases[] = {
      {OptionField::TrackOrder, 0x03F, 57},   {OptionField::WarnMode, 0x0C0, 2},
      {OptionField::HeadPosition, 0x100, 1},  {OptionField::StxEtx, 0x200, 0},
      {OptionField::IsoAamvaAuto, 0x400, 0},  {OptionField::SendOnError, 0x800, 1},
  };
  const WorkParam defaults = DefaultWorkParam();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(GetOptionField(defaults, c.field), c.inDefault);

    WorkParam record = defaults;
    SetOptions(record, 0);
    SetOptionField(record, c.field, 0xFFFFFFFFu);  // too wide: cut to the field
    EXPECT_EQ(GetOptions(record), c.mask);
    EXPECT_EQ(GetOptionField(record, c.field), c.mask >> std::countr_zero(c.mask));

    SetOptions(record, 0xFFFFFFFFu);
    SetOptionField(record, c.field, 0);
    EXPECT_EQ(GetOptions(record), ~c.mask);
  }
}

TEST(WorkParamTest, OptionsAreLittleEndian) {
  WorkParam record = UnsetRecord();
  SetOptions(record, 0x12345678u);
  EXPECT_EQ(Bytes(record.Options, record.Options + 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(GetOptions(record), 0x12345678u);
}

TEST(WorkParamTest, RecordTextStaysInsideItsArea) {
  WorkParam record = UnsetRecord();
  std::memset(record.Prefix, 'p', kPrefixArea);
  record.SuffixLength = 'S';  // the byte right behind the prefix area
  std::memcpy(record.ErrorChars, "0123456789", kErrorCharArea);

  struct Case {
    const char* name;
    const uint8_t* area;
    size_t size;
    uint8_t length;
    std::string expected;
  };
  const Case cases[] = {
      {"zero length", record.Prefix, kPrefixArea, 0, ""},
      {"part of the area", record.Prefix, kPrefixArea, 3, "ppp"},
      {"whole area", record.Prefix, kPrefixArea, 31, std::string(31, 'p')},
      {"length one too big", record.Prefix, kPrefixArea, 32, std::string(31, 'p')},
      {"length unset", record.Prefix, kPrefixArea, 0xFF, std::string(31, 'p')},
      {"error chars too long", record.ErrorChars, kErrorCharArea, 200, "0123456789"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordText(c.area, c.size, c.length), c.expected) << c.name;

  record.Prefix[2] = 0;
  EXPECT_EQ(RecordText(record.Prefix, kPrefixArea, 10), "pp") << "a zero byte ends the text";
}

}  // namespace

}  // namespace tavrel
