// The reader's work parameters: one fixed 124-byte record that travels unchanged
// between the reader, the tool and configuration files. A byte of 0xFF means
// "not set".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

inline constexpr size_t kWorkParamSize = 124;
inline constexpr uint8_t kUnset = 0xFF;
inline constexpr size_t kPrefixArea = 31;
inline constexpr size_t kSuffixArea = 31;
inline constexpr size_t kErrorCharArea = 10;
inline constexpr uint8_t kHidModeCompliant = 0x21;
inline constexpr uint8_t kHidModeKeyboard = 0x22;

struct WorkParam {
  uint8_t Options[4];  // 32-bit bit set, little-endian: use GetOptions/SetOptions
  uint8_t BitsPerChar[3];
  uint8_t CharSet[3];
  uint8_t SomCode[3];
  uint8_t EomCode[3];
  uint8_t OutputSS[3];
  uint8_t OutputES[3];
  uint8_t AamvaT3Spaces;
  uint8_t HidMode;
  uint8_t PrefixLength;
  uint8_t Prefix[kPrefixArea];
  uint8_t SuffixLength;
  uint8_t Suffix[kSuffixArea];
  uint8_t StartMark[3][4];
  uint8_t EndMark[3][4];
  uint8_t Spare;
  uint8_t ErrorCharLength;
  uint8_t ErrorChars[kErrorCharArea];
};

static_assert(sizeof(WorkParam) == kWorkParamSize);
static_assert(offsetof(WorkParam, Options) == 0);
static_assert(offsetof(WorkParam, BitsPerChar) == 4);
static_assert(offsetof(WorkParam, CharSet) == 7);
static_assert(offsetof(WorkParam, SomCode) == 10);
static_assert(offsetof(WorkParam, EomCode) == 13);
static_assert(offsetof(WorkParam, OutputSS) == 16);
static_assert(offsetof(WorkParam, OutputES) == 19);
static_assert(offsetof(WorkParam, AamvaT3Spaces) == 22);
static_assert(offsetof(WorkParam, HidMode) == 23);
static_assert(offsetof(WorkParam, PrefixLength) == 24);
static_assert(offsetof(WorkParam, Prefix) == 25);
static_assert(offsetof(WorkParam, SuffixLength) == 56);
static_assert(offsetof(WorkParam, Suffix) == 57);
static_assert(offsetof(WorkParam, StartMark) == 88);
static_assert(offsetof(WorkParam, EndMark) == 100);
static_assert(offsetof(WorkParam, Spare) == 112);
static_assert(offsetof(WorkParam, ErrorCharLength) == 113);
static_assert(offsetof(WorkParam, ErrorChars) == 114);

uint32_t GetOptions(const WorkParam& record);
void SetOptions(WorkParam& record, uint32_t options);

// The named bit fields of Options.
enum class OptionField { TrackOrder, WarnMode, HeadPosition, StxEtx, IsoAamvaAuto, SendOnError };
uint32_t GetOptionField(const WorkParam& record, OptionField field);
void SetOptionField(WorkParam& record, OptionField field, uint32_t value);  // other bits kept
// The bits of Options that OptionField names: 0 to 11. No field shows the others.
inline constexpr uint32_t kNamedOptionBits = 0x00000FFFu;

// All 124 bytes 0xFF: the unset record.
void FillUnset(WorkParam& record);
// Gives the unset fields of a record their defaults; an unset record becomes
// the default record.
void FillWorkParamDefaults(WorkParam& record);
WorkParam DefaultWorkParam();

// The meaningful text of a Prefix, Suffix or ErrorChars area: at most `length`
// bytes and never more than the area holds, ending early at a zero byte. A
// length byte larger than its area (a record from a file or a reader is taken
// without range checks) is clamped to the area.
std::string RecordText(const uint8_t* area, size_t areaSize, uint8_t length);

}  // namespace tavrel
