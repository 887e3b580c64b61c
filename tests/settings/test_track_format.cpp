#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <string>

#include "settings/track_format.h"
#include "tests/settings/settings_bytes.h"

namespace tavrel {

namespace {

Bytes Mark(const uint8_t (&mark)[4]) { return Bytes(mark, mark + 4); }

TEST(TrackOrderTest, EachListTextNamesTheTracksOfItsCode) {
  for (const TrackOrderEntry& entry : TrackOrderList) {
    unsigned code = 0;
    unsigned weight = 1;
    for (const char* p = entry.text; *p != 0; ++p) {
      if (std::isdigit(static_cast<unsigned char>(*p))) {
        code += weight * static_cast<unsigned>(*p - '0');
        weight *= 4;
      }
    }
    EXPECT_EQ(entry.code, code) << entry.text;
  }
}

TEST(TrackOrderTest, IndexOfThreeTrackNumbers) {
  struct Case {
    unsigned first, second, third;
    int expected;
  };
  const Case cases[] = {
      {1, 3, 0, -1},  // tracks 1, 3 are not offered
      {3, 1, 0, -1},
      {3, 1, 2, 11},
      {1, 2, 3, 7},
      {2, 0, 0, 1},
      {3, 2, 1, 12},
      {0, 0, 0, -1},
      {3, 3, 3, -1},
      {5, 6, 7, 7},  // each number taken mod 4: 1, 2, 3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackOrderIndex(c.first, c.second, c.third), c.expected) << c.first << c.second << c.third;
  }
  for (size_t i = 0; i < TrackOrderList.size(); ++i) {
    const unsigned code = TrackOrderList[i].code;
    EXPECT_EQ(TrackOrderIndex(code & 3, (code >> 2) & 3, (code >> 4) & 3), static_cast<int>(i));
  }
}

TEST(TrackOrderTest, EncodeReplacesOnlyTheLowSixBits) {
  struct Case {
    int index;
    uint32_t before, after;
  };
  const Case cases[] = {
      {3, 0xFFFFFFFFu, 0xFFFFFFC9u},
      {3, 0x00000000u, 0x00000009u},
      {7, 0xABCDEF00u, 0xABCDEF39u},
      {12, 0x000000C0u, 0x000000DBu},
      {13, 0x12345678u, 0x12345678u},
      {-1, 0x12345678u, 0x12345678u},
      {1000, 0x12345678u, 0x12345678u},
  };
  for (const Case& c : cases) {
    WorkParam record = UnsetRecord();
    SetOptions(record, c.before);
    const Bytes rest = Slice(record, 4);
    EncodeTrackOrder(c.index, record);
    EXPECT_EQ(GetOptions(record), c.after) << c.index;
    EXPECT_EQ(Slice(record, 4), rest) << c.index;
  }
}

TEST(SentinelTest, EncodesAndDecodesWorkedExamples) {
  struct Case {
    uint8_t bits, character, encoded;
  };
  const Case encodeCases[] = {
      {7, '%', 0x8A}, {5, ';', 0x58}, {7, '?', 0x3E}, {5, '?', 0xF8}, {6, '?', 0x7C},
      {6, '_', 0xFC},  // above the 6-bit range: the bits shifted out are lost
      {7, 0x60, 0x80}, {5, '0', 0x80},
      {4, '?', 0},     {4, 0x30, 0},    {8, '%', 0},     {0, '%', 0},
  };
  for (const Case& c : encodeCases) {
    EXPECT_EQ(EncodeSentinel(c.bits, c.character), c.encoded) << int(c.bits) << " " << c.character;
  }
  const Case decodeCases[] = {
      {5, '?', 0xF8}, {7, '%', 0x8A}, {6, '?', 0xFC}, {7, ' ', 0x80}, {5, '0', 0x00},
      {4, 0, 0xF8},   {8, 0, 0x8A},
  };
  for (const Case& c : decodeCases) {
    EXPECT_EQ(DecodeSentinel(c.bits, c.encoded), c.character) << int(c.bits) << " " << int(c.encoded);
  }
}

TEST(SentinelTest, EveryFittingCharacterHasOddParityAndComesBack) {
  for (const BitsPerCharEntry& range : BitsPerCharTable) {
    EXPECT_EQ(CharacterOffset(range.bits), range.offset);
    for (unsigned c = range.firstChar; c <= range.lastChar; ++c) {
      const uint8_t encoded = EncodeSentinel(range.bits, static_cast<uint8_t>(c));
      EXPECT_EQ(std::popcount(encoded) % 2, 1) << int(range.bits) << " " << c;
      EXPECT_EQ(encoded & ((1u << (8 - range.bits)) - 1), 0u) << "low bits are zero";
      EXPECT_EQ(DecodeSentinel(range.bits, encoded), c) << int(range.bits);
    }
  }
  EXPECT_EQ(CharacterOffset(4), 0);
}

// Offsets 4 to 15: BitsPerChar, CharSet, SomCode and EomCode of the three tracks.
Bytes DecodeFields(const WorkParam& record) { return Slice(record, 4, 16); }

const Bytes kIsoFields = {7, 5, 5, 0, 3, 3, 0x8A, 0x58, 0x58, 0x3E, 0xF8, 0xF8};
const Bytes kAamvaFields = {7, 5, 7, 0, 3, 0, 0x8A, 0x58, 0x8A, 0x3E, 0xF8, 0x3E};
const Bytes kPbocFields = {7, 5, 5, 0, 2, 2, 0x8A, 0x58, 0x58, 0x3E, 0xF8, 0xF8};
const Bytes kUserFields = {6, 6, 6, 1, 1, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

TEST(DecodePresetTest, WritesTheNamedRowAndSetsOnlyItsFlag) {
  struct Case {
    const char* name;
    Bytes fields;
    uint32_t isoAamva;
  };
  const Case cases[] = {
      {"ISO", kIsoFields, 0},      {"AAMVA", kAamvaFields, 0}, {"PBOC", kPbocFields, 0},
      {"USER", kUserFields, 0},    {"ISO/AAMVA", kUserFields, 1},
      {"", kIsoFields, 0},         {"iso", kIsoFields, 0},     {"ISO ", kIsoFields, 0},
      {"Track 1", kIsoFields, 0},
  };
  for (const Case& c : cases) {
    WorkParam record = UnsetRecord();
    std::copy(kUserFields.begin(), kUserFields.end(), record.BitsPerChar);
    SetOptionField(record, OptionField::IsoAamvaAuto, 1 - c.isoAamva);
    const uint32_t otherOptions = GetOptions(record) & ~0x400u;
    const Bytes tail = Slice(record, 16);

    ApplyDecodePreset(c.name, record);
    EXPECT_EQ(DecodeFields(record), c.fields) << '"' << c.name << '"';
    EXPECT_EQ(GetOptionField(record, OptionField::IsoAamvaAuto), c.isoAamva) << c.name;
    EXPECT_EQ(GetOptions(record) & ~0x400u, otherOptions) << c.name;
    EXPECT_EQ(Slice(record, 16), tail) << c.name;
  }
}

TEST(DecodePresetTest, IsoAfterIsoAamvaClearsTheFlagAndWritesIso) {
  WorkParam record = UnsetRecord();
  ApplyDecodePreset("ISO/AAMVA", record);
  EXPECT_EQ(GetOptions(record), 0xFFFFFFFFu);
  EXPECT_EQ(DecodeFields(record), Bytes(12, 0xFF));
  ApplyDecodePreset("ISO", record);
  EXPECT_EQ(GetOptions(record), 0xFFFFFBFFu);
  EXPECT_EQ(DecodeFields(record), kIsoFields);
}

TEST(DecodePresetTest, IndexOfARecord) {
  struct Case {
    const char* name;
    Bytes fields;
    uint32_t isoAamva;
    int expected;
  };
  const Case cases[] = {
      {"iso preset", kIsoFields, 0, 0},
      {"aamva preset", kAamvaFields, 0, 1},
      {"pboc preset", kPbocFields, 0, 2},
      {"7,5,7 whatever the sets", {7, 5, 7, 9, 9, 9, 0, 0, 0, 0, 0, 0}, 0, 1},
      {"7,5,5 track 2 set 1", {7, 5, 5, 3, 1, 3, 0x8A, 0x58, 0x58, 0x3E, 0xF8, 0xF8}, 0, -1},
      {"7,5,5 tracks 1 and 3 sets ignored", {7, 5, 5, 2, 3, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"7,5,6", {7, 5, 6, 0, 3, 3, 0, 0, 0, 0, 0, 0}, 0, -1},
      {"5,5,5", {5, 5, 5, 0, 3, 3, 0, 0, 0, 0, 0, 0}, 0, -1},
      {"user fields", kUserFields, 0, -1},
      {"flag wins over the fields", kPbocFields, 1, 4},
      {"flag with user fields", kUserFields, 1, 4},
  };
  for (const Case& c : cases) {
    WorkParam record = DefaultWorkParam();
    std::copy(c.fields.begin(), c.fields.end(), record.BitsPerChar);
    SetOptionField(record, OptionField::IsoAamvaAuto, c.isoAamva);
    EXPECT_EQ(DecodeTypeIndex(record), c.expected) << c.name;
  }
  EXPECT_EQ(DecodeTypeIndex(DefaultWorkParam()), 0);
}

// Lookups take the first entry whose code the mark begins with, so an entry
// whose code begins a later entry's code would make the later one unreachable.
template <size_t N>
void ExpectNoEntryHidesALaterOne(const std::array<MarkCode, N>& table) {
  for (size_t later = 0; later < N; ++later) {
    for (size_t earlier = 0; earlier < later; ++earlier) {
      const MarkCode& a = table[earlier];
      const MarkCode& b = table[later];
      const bool hides = a.length > 0 && a.length <= b.length &&
                         std::equal(a.bytes.begin(), a.bytes.begin() + a.length, b.bytes.begin());
      EXPECT_FALSE(hides) << a.name << " hides " << b.name;
    }
  }
}

TEST(MarkTablesTest, KeysAndEndMarksInLookupOrder) {
  ASSERT_EQ(KeyNames.size(), 19u);
  EXPECT_STREQ(KeyNames[0].name, "NULL");
  EXPECT_EQ(KeyNames[0].length, 0);
  for (int f = 1; f <= 12; ++f) {
    const MarkCode& key = KeyNames[static_cast<size_t>(6 + f)];
    EXPECT_EQ(std::string(key.name), "F" + std::to_string(f));
    EXPECT_EQ(key.length, 1);
    EXPECT_EQ(key.bytes[0], 0x7F + f);
  }
  ExpectNoEntryHidesALaterOne(KeyNames);
  ExpectNoEntryHidesALaterOne(EndMarkNames);
}

TEST(MarkTablesTest, ModifierKeys) {
  struct Case {
    int index;
    bool modifier;
  };
  const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, true},  {4, true},   {5, true},
                        {6, false}, {7, false}, {18, false}, {-1, false}, {19, false}};
  for (const Case& c : cases) EXPECT_EQ(IsModifierKey(c.index), c.modifier) << c.index;
}

TEST(StartMarkTest, FindsTheKeyAndTheCharactersBehindIt) {
  struct Case {
    Bytes mark;
    int key;
    std::string text;
  };
  const Case cases[] = {
      {{0x11, 0x10, 'A', 0}, 1, "A"},
      {{0x11, 0x12, 0, 0}, 2, ""},
      {{0x11, 'B', 0, 0}, 3, "B"},
      {{0x10, 'A', 0, 0}, 4, "A"},
      {{0x80, 0, 0, 0}, 7, ""},
      {{0x8B, 'x', 'y', 0}, 18, "xy"},
      {{0x11, 0x10, 'A', 'B'}, 1, "AB"},
      {{0x11, 'A', 'B', 'C'}, 3, "ABC"},
      {{'A', 'B', 0, 0}, 0, "AB"},
      {{'A', 'B', 'C', 'D'}, 0, "ABCD"},  // no terminator: four at most
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0, "\xFF\xFF\xFF\xFF"},
      {{'A', 0, 'C', 0}, 0, "A"},
      {{0, 0x11, 'A', 0}, -1, ""},
  };
  for (const Case& c : cases) {
    WorkParam record = DefaultWorkParam();
    std::copy(c.mark.begin(), c.mark.end(), record.StartMark[1]);
    const StartMarkInfo found = FindStartMark(1, record);
    EXPECT_EQ(found.keyIndex, c.key) << ::testing::PrintToString(c.mark);
    EXPECT_EQ(found.text, c.text) << ::testing::PrintToString(c.mark);
  }
}

TEST(StartMarkTest, SetWritesKeyThenTextIntoFourBytes) {
  struct Case {
    int key;
    std::string text;
    Bytes mark;
  };
  const Case cases[] = {
      {3, "B", {0x11, 'B', 0, 0}},
      {0, "Z", {'Z', 0, 0, 0}},
      {4, "A", {0x10, 'A', 0, 0}},
      {1, "AB", {0x11, 0x10, 'A', 'B'}},
      {1, "ABC", {0x11, 0x10, 'A', 'B'}},
      {0, "ABCDE", {'A', 'B', 'C', 'D'}},
      {7, "", {0x80, 0, 0, 0}},
      {18, "", {0x8B, 0, 0, 0}},
      {0, "", {0, 0, 0, 0}},
      {-1, "Q", {'Q', 0, 0, 0}},  // no key selected: text only
      {19, "Q", {'Q', 0, 0, 0}},
  };
  for (const Case& c : cases) {
    WorkParam record = UnsetRecord();
    SetStartMark(2, c.key, c.text, record);
    EXPECT_EQ(Mark(record.StartMark[2]), c.mark) << c.key << " " << c.text;
    EXPECT_EQ(Mark(record.StartMark[1]), Bytes(4, 0xFF)) << "other tracks untouched";
  }
}

TEST(StartMarkTest, EveryKeyWithATextComesBack) {
  for (int key = 1; key < static_cast<int>(KeyNames.size()); ++key) {
    WorkParam record = DefaultWorkParam();
    SetStartMark(0, key, "K", record);
    const StartMarkInfo found = FindStartMark(0, record);
    EXPECT_EQ(found.keyIndex, key) << KeyNames[static_cast<size_t>(key)].name;
    EXPECT_EQ(found.text, "K");
  }
}

TEST(EndMarkTest, FindsTheFirstEntryTheMarkBeginsWith) {
  struct Case {
    Bytes mark;
    int expected;
  };
  const Case cases[] = {
      {{0x0D, 0x0A, 0, 0}, 0}, {{0x0D, 0, 0, 0}, 1},    {{0x0D, 'X', 0, 0}, 1}, {{0x0A, 0x0D, 0, 0}, 2},
      {{0x09, 0, 0, 0}, 3},    {{0x20, 0x20, 0, 0}, 4}, {{0x1B, 0, 0, 0}, 5},   {{'A', 0, 0, 0}, -2},
      {{0xFF, 0, 0, 0}, -2},   {{0, 0, 0, 0}, -1},      {{0, 0x0D, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    WorkParam record = DefaultWorkParam();
    std::copy(c.mark.begin(), c.mark.end(), record.EndMark[2]);
    EXPECT_EQ(FindEndMark(2, record), c.expected) << ::testing::PrintToString(c.mark);
  }
}

TEST(EndMarkTest, SetReplacesAllFourBytes) {
  struct Case {
    int index;
    Bytes mark;
  };
  const Case cases[] = {
      {0, {0x0D, 0x0A, 0, 0}}, {1, {0x0D, 0, 0, 0}}, {2, {0x0A, 0, 0, 0}}, {3, {0x09, 0, 0, 0}},
      {4, {0x20, 0, 0, 0}},    {5, {0x1B, 0, 0, 0}}, {6, {0, 0, 0, 0}},    {-1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    WorkParam record = DefaultWorkParam();  // CR LF on every track
    SetEndMark(0, c.index, record);
    EXPECT_EQ(Mark(record.EndMark[0]), c.mark) << c.index;
    EXPECT_EQ(FindEndMark(0, record), c.index >= 0 && c.index < 6 ? c.index : -1) << c.index;
    EXPECT_EQ(Mark(record.EndMark[1]), (Bytes{0x0D, 0x0A, 0, 0})) << "other tracks untouched";
  }
}

TEST(MarkTracksTest, TrackOutsideZeroToTwoIsHarmless) {
  const int tracks[] = {-1, 3, 1000};
  for (int track : tracks) {
    WorkParam record = DefaultWorkParam();
    SetStartMark(track, 1, "AB", record);
    SetEndMark(track, 1, record);
    EXPECT_EQ(RecordBytes(record), RecordBytes(DefaultWorkParam())) << track;
    record.StartMark[0][0] = 0x11;
    EXPECT_EQ(FindStartMark(track, record).keyIndex, -1) << track;
    EXPECT_EQ(FindEndMark(track, record), -1) << track;
  }
}

}  // namespace

}  // namespace tavrel
