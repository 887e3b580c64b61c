// The reader's track-format vocabulary and the conversions between what the
// configuration page and the user decode dialog show and what a WorkParam
// holds: track orders, encoded sentinels, character sets, decode types, start
// marks and end marks. Pure functions, no I/O. Every index argument is checked:
// one outside its table changes nothing and reads nothing beyond a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/work_param.h"

namespace tavrel {

// ---- Track order -----------------------------------------------------------

// One offered track order: its list text and its TrackOrder code, which is
// first track + 4 * second track + 16 * third track (0 = none).
struct TrackOrderEntry {
  const char* text;
  uint8_t code;
};

inline constexpr std::array<TrackOrderEntry, 13> TrackOrderList{{
    {"Track 1", 1},       {"Track 2", 2},       {"Track 3", 3},       {"Track 1/2", 9},
    {"Track 2/1", 6},     {"Track 2/3", 14},    {"Track 3/2", 11},    {"Track 1/2/3", 57},
    {"Track 1/3/2", 45},  {"Track 2/1/3", 54},  {"Track 2/3/1", 30},  {"Track 3/12", 39},
    {"Track 3/2/1", 27},
}};

// Replaces the TrackOrder bits of Options by the code of list entry `index`,
// keeping every other bit. An index outside the list (-1: nothing selected)
// leaves the record unchanged.
void EncodeTrackOrder(int index, WorkParam& record);

// The list index of the order made of three track numbers (each taken mod 4),
// or -1 when that order is not offered.
int TrackOrderIndex(unsigned first, unsigned second, unsigned third);

// ---- Characters and sentinels ----------------------------------------------

// Names of the CharSet values 0 to 3.
inline constexpr std::array<const char*, 4> CharSetNames{"IATA", "ABA1", "ABA2", "ISO"};

// A bits-per-character value (parity included), the offset subtracted from a
// character before it is encoded, and the characters that fit.
struct BitsPerCharEntry {
  uint8_t bits;
  uint8_t offset;
  uint8_t firstChar;
  uint8_t lastChar;
};

inline constexpr std::array<BitsPerCharEntry, 3> BitsPerCharTable{{
    {5, 0x30, 0x30, 0x3F},
    {6, 0x20, 0x20, 0x3F},
    {7, 0x20, 0x20, 0x5F},
}};

// The character offset for a bits-per-character value; 0 for a value other
// than 5, 6 or 7.
uint8_t CharacterOffset(uint8_t bits);

// A character as the reader holds it on a track of `bits` bits per character:
// offset removed, shifted up to end at bit 6, bit 7 set to make the parity of
// the byte odd. 0 for a bits value other than 5, 6 or 7.
uint8_t EncodeSentinel(uint8_t bits, uint8_t character);
// The inverse of EncodeSentinel for every character that fits; 0 for a bits
// value other than 5, 6 or 7.
uint8_t DecodeSentinel(uint8_t bits, uint8_t encoded);

// ---- Decode types ----------------------------------------------------------

inline constexpr std::array<const char*, 5> DecodeTypeNames{"ISO", "AAMVA", "PBOC", "USER", "ISO/AAMVA"};
inline constexpr int kDecodeTypeIso = 0;
inline constexpr int kDecodeTypeAamva = 1;
inline constexpr int kDecodeTypePboc = 2;
inline constexpr int kDecodeTypeUser = 3;
inline constexpr int kDecodeTypeIsoAamva = 4;

// Clears IsoAamvaAuto, then applies the preset of the decode type with this
// exact (case-sensitive) name: "ISO", "AAMVA" and "PBOC" write the per-track
// BitsPerChar, CharSet, SomCode and EomCode; "USER" keeps them; "ISO/AAMVA"
// keeps them and sets IsoAamvaAuto. Any other name, the empty one included,
// applies "ISO".
void ApplyDecodePreset(std::string_view name, WorkParam& record);

// The DecodeTypeNames index that the record's decoding fields show, or -1.
// Never "USER": user-defined decoding shows no decode type.
int DecodeTypeIndex(const WorkParam& record);

// ---- Start and end marks ---------------------------------------------------

// A named key or control sequence and its code bytes (at most three).
struct MarkCode {
  const char* name;
  uint8_t length;
  std::array<uint8_t, 3> bytes;
};

// Keys that a start mark can begin with. Order matters: a lookup takes the
// first entry that matches, so a two-byte code comes before the one-byte code
// that begins it. Entry 0 ("NULL") has no code: the start mark is text alone.
inline constexpr std::array<MarkCode, 19> KeyNames{{
    {"NULL", 0, {}},
    {"CTL+SHIFT", 2, {0x11, 0x10}},
    {"CTL+ALT", 2, {0x11, 0x12}},
    {"CTL", 1, {0x11}},
    {"SHIFT", 1, {0x10}},
    {"ALT", 1, {0x12}},
    {"ESC", 1, {0x1B}},
    {"F1", 1, {0x80}},
    {"F2", 1, {0x81}},
    {"F3", 1, {0x82}},
    {"F4", 1, {0x83}},
    {"F5", 1, {0x84}},
    {"F6", 1, {0x85}},
    {"F7", 1, {0x86}},
    {"F8", 1, {0x87}},
    {"F9", 1, {0x88}},
    {"F10", 1, {0x89}},
    {"F11", 1, {0x8A}},
    {"F12", 1, {0x8B}},
}};

// End marks, searched in this order like KeyNames.
inline constexpr std::array<MarkCode, 6> EndMarkNames{{
    {"CR+LF", 2, {0x0D, 0x0A}},
    {"CR", 1, {0x0D}},
    {"LF", 1, {0x0A}},
    {"HT", 1, {0x09}},
    {"Space", 1, {0x20}},
    {"ESC", 1, {0x1B}},
}};

// True for the keys that only modify another key (first code byte 0x10, 0x11
// or 0x12): a start mark of such a key, or of "NULL", needs a text.
bool IsModifierKey(int keyIndex);

// A start mark read back from a record.
struct StartMarkInfo {
  int keyIndex;      // -1 (no start mark), 0 ("NULL": text only) or 1 to 18
  std::string text;  // at most 4 characters
};

// Sets the track's four StartMark bytes to the key's code bytes (for a key
// index 1 to 18; any other index writes none) followed by the text, cut where
// the four bytes are full, then zeros. A track outside 0 to 2 changes nothing.
void SetStartMark(int track, int keyIndex, std::string_view text, WorkParam& record);

// The key the track's start mark begins with and the characters behind its
// code bytes, up to the first zero (so that a mark read and written again by
// SetStartMark comes back whole); a start mark that begins with no known key
// is "NULL" with its bytes up to the first zero as text. {-1, ""} when the first byte is 0
// or the track is outside 0 to 2.
StartMarkInfo FindStartMark(int track, const WorkParam& record);

// Sets the track's four EndMark bytes to the bytes of EndMarkNames[index]
// followed by zeros. An index outside the table leaves all four bytes 0 (no
// end mark); a track outside 0 to 2 changes nothing.
void SetEndMark(int track, int index, WorkParam& record);

// The index of the first EndMarkNames entry that the track's EndMark begins
// with; -1 when its first byte is 0 (or the track is outside 0 to 2), -2 when
// no entry matches.
int FindEndMark(int track, const WorkParam& record);

}  // namespace tavrel
