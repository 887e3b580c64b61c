#include "settings/track_format.h"

#include <bit>
#include <cstring>

namespace tavrel {

namespace {

bool IsTrack(int track) { return track >= 0 && track < 3; }

// A mark lookup reads the byte behind a code, so every code must leave at
// least one of the four mark bytes free.
template <size_t N>
constexpr bool CodesFitInMark(const std::array<MarkCode, N>& table) {
  for (const MarkCode& entry : table) {
    if (entry.length > 3) return false;
  }
  return true;
}
static_assert(CodesFitInMark(KeyNames) && CodesFitInMark(EndMarkNames));

// The decoding fields that the "ISO", "AAMVA" and "PBOC" presets write, with
// the sentinels as characters; they are encoded for each track's bits.
struct DecodePreset {
  const char* name;
  uint8_t bitsPerChar[3];
  uint8_t charSet[3];
  char som[3];
  char eom[3];
};

constexpr DecodePreset kIsoPreset{"ISO", {7, 5, 5}, {0, 3, 3}, {'%', ';', ';'}, {'?', '?', '?'}};
constexpr DecodePreset kWrittenPresets[] = {
    kIsoPreset,
    {"AAMVA", {7, 5, 7}, {0, 3, 0}, {'%', ';', '%'}, {'?', '?', '?'}},
    {"PBOC", {7, 5, 5}, {0, 2, 2}, {'%', ';', ';'}, {'?', '?', '?'}},
};

void WritePreset(const DecodePreset& preset, WorkParam& record) {
  for (int t = 0; t < 3; ++t) {
    const uint8_t bits = preset.bitsPerChar[t];
    record.BitsPerChar[t] = bits;
    record.CharSet[t] = preset.charSet[t];
    record.SomCode[t] = EncodeSentinel(bits, static_cast<uint8_t>(preset.som[t]));
    record.EomCode[t] = EncodeSentinel(bits, static_cast<uint8_t>(preset.eom[t]));
  }
}

// True when every code byte of the entry equals the mark byte at its place.
bool MarkBegins(const uint8_t (&mark)[4], const MarkCode& code) {
  for (size_t i = 0; i < code.length; ++i) {
    if (mark[i] != code.bytes[i]) return false;
  }
  return true;
}

}  // namespace

void EncodeTrackOrder(int index, WorkParam& record) {
  if (index < 0 || index >= static_cast<int>(TrackOrderList.size())) return;
  SetOptionField(record, OptionField::TrackOrder, TrackOrderList[static_cast<size_t>(index)].code);
}

int TrackOrderIndex(unsigned first, unsigned second, unsigned third) {
  const unsigned code = (first % 4) + 4 * (second % 4) + 16 * (third % 4);
  for (size_t i = 0; i < TrackOrderList.size(); ++i) {
    if (TrackOrderList[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

uint8_t CharacterOffset(uint8_t bits) {
  for (const BitsPerCharEntry& entry : BitsPerCharTable) {
    if (entry.bits == bits) return entry.offset;
  }
  return 0;
}

uint8_t EncodeSentinel(uint8_t bits, uint8_t character) {
  const uint8_t offset = CharacterOffset(bits);
  if (offset == 0) return 0;
  // Unsigned arithmetic: a character below the offset wraps, and only the low
  // eight bits are kept, as the reader does.
  const auto shifted = static_cast<uint8_t>((static_cast<unsigned>(character) - offset) << (8u - bits));
  return std::popcount(shifted) % 2 == 0 ? static_cast<uint8_t>(shifted | 0x80u) : shifted;
}

uint8_t DecodeSentinel(uint8_t bits, uint8_t encoded) {
  const uint8_t offset = CharacterOffset(bits);
  if (offset == 0) return 0;
  return static_cast<uint8_t>(((encoded & 0x7Fu) >> (8u - bits)) + offset);
}

void ApplyDecodePreset(std::string_view name, WorkParam& record) {
  SetOptionField(record, OptionField::IsoAamvaAuto, 0);
  if (name == DecodeTypeNames[kDecodeTypeUser]) return;
  if (name == DecodeTypeNames[kDecodeTypeIsoAamva]) {
    SetOptionField(record, OptionField::IsoAamvaAuto, 1);
    return;
  }
  for (const DecodePreset& preset : kWrittenPresets) {
    if (name == preset.name) {
      WritePreset(preset, record);
      return;
    }
  }
  WritePreset(kIsoPreset, record);
}

int DecodeTypeIndex(const WorkParam& record) {
  if (GetOptionField(record, OptionField::IsoAamvaAuto) != 0) return kDecodeTypeIsoAamva;
  const uint8_t* bits = record.BitsPerChar;
  if (bits[0] != 7 || bits[1] != 5) return -1;
  if (bits[2] == 7) return kDecodeTypeAamva;
  if (bits[2] != 5) return -1;
  if (record.CharSet[1] == 3) return kDecodeTypeIso;
  if (record.CharSet[1] == 2) return kDecodeTypePboc;
  return -1;
}

bool IsModifierKey(int keyIndex) {
  if (keyIndex < 0 || keyIndex >= static_cast<int>(KeyNames.size())) return false;
  const MarkCode& key = KeyNames[static_cast<size_t>(keyIndex)];
  return key.length > 0 && key.bytes[0] >= 0x10 && key.bytes[0] <= 0x12;
}

void SetStartMark(int track, int keyIndex, std::string_view text, WorkParam& record) {
  if (!IsTrack(track)) return;
  uint8_t(&mark)[4] = record.StartMark[track];
  std::memset(mark, 0, sizeof mark);
  size_t used = 0;
  if (keyIndex >= 1 && keyIndex < static_cast<int>(KeyNames.size())) {
    const MarkCode& key = KeyNames[static_cast<size_t>(keyIndex)];
    for (; used < key.length; ++used) mark[used] = key.bytes[used];
  }
  for (size_t i = 0; i < text.size() && used < sizeof mark; ++i) mark[used++] = static_cast<uint8_t>(text[i]);
}

StartMarkInfo FindStartMark(int track, const WorkParam& record) {
  if (!IsTrack(track)) return {-1, {}};
  const uint8_t(&mark)[4] = record.StartMark[track];
  if (mark[0] == 0) return {-1, {}};
  const auto textFrom = [&](size_t first) {
    std::string text;
    for (size_t i = first; i < sizeof mark && mark[i] != 0; ++i) text.push_back(static_cast<char>(mark[i]));
    return text;
  };
  for (size_t k = 1; k < KeyNames.size(); ++k) {
    const MarkCode& key = KeyNames[k];
    if (MarkBegins(mark, key)) return {static_cast<int>(k), textFrom(key.length)};
  }
  return {0, textFrom(0)};
}

void SetEndMark(int track, int index, WorkParam& record) {
  if (!IsTrack(track)) return;
  uint8_t(&mark)[4] = record.EndMark[track];
  std::memset(mark, 0, sizeof mark);
  if (index < 0 || index >= static_cast<int>(EndMarkNames.size())) return;
  const MarkCode& entry = EndMarkNames[static_cast<size_t>(index)];
  for (size_t i = 0; i < entry.length; ++i) mark[i] = entry.bytes[i];
}

int FindEndMark(int track, const WorkParam& record) {
  if (!IsTrack(track)) return -1;
  const uint8_t(&mark)[4] = record.EndMark[track];
  if (mark[0] == 0) return -1;
  for (size_t i = 0; i < EndMarkNames.size(); ++i) {
    if (MarkBegins(mark, EndMarkNames[i])) return static_cast<int>(i);
  }
  return -2;
}

}  // namespace tavrel
