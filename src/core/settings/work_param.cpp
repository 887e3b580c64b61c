#include "settings/work_param.h"

#include <cstring>

namespace tavrel {


namespace {

struct BitRange {
  unsigned shift;
  unsigned width;
};

BitRange RangeOf(OptionField field) {
  switch (field) {
    case OptionField::TrackOrder: return {0, 6};
    case OptionField::WarnMode: return {6, 2};
    case OptionField::HeadPosition: return {8, 1};
    case OptionField::StxEtx: return {9, 1};
    case OptionField::IsoAamvaAuto: return {10, 1};
    case OptionField::SendOnError: return {11, 1};
  }
  return {0, 0};
}

}  // namespace

uint32_t GetOptions(const WorkParam& record) {
  return static_cast<uint32_t>(record.Options[0]) | static_cast<uint32_t>(record.Options[1]) << 8 |
         static_cast<uint32_t>(record.Options[2]) << 16 | static_cast<uint32_t>(record.Options[3]) << 24;
}

void SetOptions(WorkParam& record, uint32_t options) {
  for (int i = 0; i < 4; ++i) record.Options[i] = static_cast<uint8_t>(options >> (8 * i));
}

uint32_t GetOptionField(const WorkParam& record, OptionField field) {
  const BitRange range = RangeOf(field);
  return (GetOptions(record) >> range.shift) & ((1u << range.width) - 1u);
}

void SetOptionField(WorkParam& record, OptionField field, uint32_t value) {
  const BitRange range = RangeOf(field);
  const uint32_t mask = ((1u << range.width) - 1u) << range.shift;
  SetOptions(record, (GetOptions(record) & ~mask) | ((value << range.shift) & mask));
}

void FillUnset(WorkParam& record) { std::memset(&record, kUnset, sizeof record); }

void FillWorkParamDefaults(WorkParam& record) {
  static const uint8_t kOutputSS[3] = {'%', ';', '+'};
  static const uint8_t kSomCode[3] = {0x8A, 0x58, 0x58};
  static const uint8_t kEomCode[3] = {0x3E, 0xF8, 0xF8};
  static const uint8_t kEndMark[4] = {0x0D, 0x0A, 0x00, 0x00};

  if (record.HidMode == kUnset) record.HidMode = kHidModeKeyboard;
  if (GetOptions(record) == 0xFFFFFFFFu) SetOptions(record, 0xFFFFF9B9u);

  bool errorCharsUnset = true;
  for (int i = 0; i < 8; ++i) errorCharsUnset = errorCharsUnset && record.ErrorChars[i] == kUnset;
  if (errorCharsUnset) record.ErrorCharLength = 0;

  if (record.PrefixLength > kPrefixArea) record.PrefixLength = 0;
  if (record.SuffixLength > kSuffixArea) record.SuffixLength = 0;

  for (int t = 0; t < 3; ++t) {
    if (record.OutputSS[t] == kUnset) record.OutputSS[t] = kOutputSS[t];
    if (record.OutputES[t] == kUnset) record.OutputES[t] = '?';
    if (record.StartMark[t][0] == kUnset) std::memset(record.StartMark[t], 0, 4);
    if (record.EndMark[t][0] == kUnset) std::memcpy(record.EndMark[t], kEndMark, 4);
    if (record.BitsPerChar[t] < 5 || record.BitsPerChar[t] > 7) record.BitsPerChar[t] = t == 0 ? 7 : 5;
    if (record.CharSet[t] > 3) record.CharSet[t] = t == 0 ? 0 : 3;
    if (record.SomCode[t] == kUnset) record.SomCode[t] = kSomCode[t];
    if (record.EomCode[t] == kUnset) record.EomCode[t] = kEomCode[t];
  }
}

WorkParam DefaultWorkParam() {
  WorkParam record;
  FillUnset(record);
  FillWorkParamDefaults(record);
  return record;
}

std::string RecordText(const uint8_t* area, size_t areaSize, uint8_t length) {
  std::string text;
  const size_t limit = length < areaSize ? length : areaSize;
  for (size_t i = 0; i < limit && area[i] != 0; ++i) text.push_back(static_cast<char>(area[i]));
  return text;
}

}  // namespace tavrel
