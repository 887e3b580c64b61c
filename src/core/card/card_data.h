// The card that a USB-HID reader reports in one input report, and the vendor
// usages (page 0xFF00) that locate its fields in the report.
#pragma once

#include <cstdint>

namespace tavrel {

inline constexpr uint16_t kCardUsagePage = 0xFF00;

inline constexpr uint16_t UID_SEQUENCE_COUNTER = 0x41;
inline constexpr uint16_t UID_CARD_ENCODE_TYPE = 0x38;
inline constexpr uint16_t UID_CARD_STATUS = 0x39;
inline constexpr uint16_t UID_TRACK_1_DECODE_STATUS = 0x20;
inline constexpr uint16_t UID_TRACK_2_DECODE_STATUS = 0x21;
inline constexpr uint16_t UID_TRACK_3_DECODE_STATUS = 0x22;
inline constexpr uint16_t UID_TRACK_1_LEN = 0x28;
inline constexpr uint16_t UID_TRACK_2_LEN = 0x29;
inline constexpr uint16_t UID_TRACK_3_LEN = 0x2A;
inline constexpr uint16_t UID_TRACK_1_DATA = 0x30;
inline constexpr uint16_t UID_TRACK_2_DATA = 0x31;
inline constexpr uint16_t UID_TRACK_3_DATA = 0x32;

inline constexpr unsigned kTrackDataCapacity = 128;

struct CardData {
  uint32_t SequenceCounter;
  uint32_t CardEncodeType;
  uint32_t CardStatus;            // 0: withdrawn, otherwise inserted
  uint32_t TrackDecodeStatus[3];  // 0: decoded
  uint32_t TrackLength[3];
  uint8_t TrackData[3][kTrackDataCapacity];
};

// "ISO", "AAMVA", "CADL", "BLANK", "OTHER", "UNDETERMINED", "NONE"; empty for any other value.
const char* CardEncodeTypeName(uint32_t encodeType);
// "Withdrawal" for status 0, "Insert" otherwise.
const char* SwipeDirectionName(uint32_t cardStatus);

}  // namespace tavrel
