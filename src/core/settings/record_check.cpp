#include "settings/record_check.h"

#include "diag/format.h"
#include "settings/track_format.h"

namespace tavrel {

namespace {

class FaultList {
 public:
  explicit FaultList(std::vector<RecordFault>& faults) : faults_(faults) {}
  void Add(RecordItem item, const std::string& field, std::string reason) {
    faults_.push_back({item, -1, field, std::move(reason)});
  }
  void AddForTrack(RecordItem item, int track, const char* what, std::string reason) {
    faults_.push_back({item, track, FormatText("Track %d %s", track + 1, what), std::move(reason)});
  }

 private:
  std::vector<RecordFault>& faults_;
};

bool IsBitsPerChar(uint8_t bits) { return CharacterOffset(bits) != 0; }

// A byte of a track's decoding that the reader takes: with auto-detection on,
// an unset byte too.
bool Unset(bool autoDetect, uint8_t byte) { return autoDetect && byte == kUnset; }

void CheckOptions(const WorkParam& record, FaultList& faults) {
  const uint32_t order = GetOptionField(record, OptionField::TrackOrder);
  if (TrackOrderIndex(order & 3, (order >> 2) & 3, (order >> 4) & 3) < 0) {
    faults.Add(RecordItem::TrackOrder, "Track order", FormatText("code %u is not one of the %zu track orders", order, TrackOrderList.size()));
  }
  const uint32_t warn = GetOptionField(record, OptionField::WarnMode);
  if (warn > 2) faults.Add(RecordItem::WarnMode, "Warn mode", FormatText("%u is not 0, 1 or 2", warn));
}

void CheckSentinel(RecordItem item, int track, const char* what, uint8_t bits, uint8_t code, bool autoDetect,
                   FaultList& faults) {
  if (!IsBitsPerChar(bits) || Unset(autoDetect, code)) return;
  if (EncodeSentinel(bits, DecodeSentinel(bits, code)) == code) return;
  faults.AddForTrack(item, track, what,
                     FormatText("0x%02X is no character encoded for %u bits per character", code, bits));
}

void CheckDecoding(const WorkParam& record, FaultList& faults) {
  const bool autoDetect = GetOptionField(record, OptionField::IsoAamvaAuto) != 0;
  for (int t = 0; t < 3; ++t) {
    const uint8_t bits = record.BitsPerChar[t];
    if (!IsBitsPerChar(bits) && !Unset(autoDetect, bits)) {
      faults.AddForTrack(RecordItem::BitsPerChar, t, "bits per char", FormatText("%u is not 5, 6 or 7", bits));
    }
  }
  for (int t = 0; t < 3; ++t) {
    const uint8_t set = record.CharSet[t];
    if (set >= CharSetNames.size() && !Unset(autoDetect, set)) {
      faults.AddForTrack(RecordItem::CharSet, t, "char set", FormatText("%u is not 0 to 3", set));
    }
  }
  for (int t = 0; t < 3; ++t) {
    CheckSentinel(RecordItem::StartSentinel, t, "start sentinel", record.BitsPerChar[t], record.SomCode[t], autoDetect,
                  faults);
  }
  for (int t = 0; t < 3; ++t) {
    CheckSentinel(RecordItem::EndSentinel, t, "end sentinel", record.BitsPerChar[t], record.EomCode[t], autoDetect,
                  faults);
  }
}

void CheckLength(RecordItem item, const char* field, uint8_t length, size_t area, FaultList& faults) {
  if (length <= area) return;
  faults.Add(item, field, FormatText("%u is more than the %zu bytes of its text", length, area));
}

// True when every byte of the mark from `from` on is zero.
bool ZerosFrom(const uint8_t (&mark)[4], size_t from) {
  for (size_t i = from; i < 4; ++i) {
    if (mark[i] != 0) return false;
  }
  return true;
}

// Where the mark's bytes end: its first zero byte, or 4.
size_t MarkLength(const uint8_t (&mark)[4]) {
  size_t length = 0;
  while (length < 4 && mark[length] != 0) ++length;
  return length;
}

void CheckStartMark(const WorkParam& record, int t, FaultList& faults) {
  const uint8_t(&mark)[4] = record.StartMark[t];
  if (!ZerosFrom(mark, MarkLength(mark))) {
    faults.AddForTrack(RecordItem::StartMark, t, "start mark", "bytes follow the zero byte that ends it");
    return;
  }
  const StartMarkInfo start = FindStartMark(t, record);
  if (IsModifierKey(start.keyIndex) && start.text.empty()) {
    faults.AddForTrack(RecordItem::StartMark, t, "start mark",
                       FormatText("%s alone: a modifier key needs a character behind it",
                                  KeyNames[static_cast<size_t>(start.keyIndex)].name));
  }
}

void CheckEndMark(const WorkParam& record, int t, FaultList& faults) {
  const uint8_t(&mark)[4] = record.EndMark[t];
  const int index = FindEndMark(t, record);
  if (index == -2) {
    faults.AddForTrack(RecordItem::EndMark, t, "end mark", FormatText("0x%02X begins no end mark", mark[0]));
  } else if (!ZerosFrom(mark, index < 0 ? 0 : EndMarkNames[static_cast<size_t>(index)].length)) {
    faults.AddForTrack(RecordItem::EndMark, t, "end mark",
                       index < 0 ? std::string("bytes follow the zero byte that ends it")
                                 : FormatText("bytes follow %s", EndMarkNames[static_cast<size_t>(index)].name));
  }
}

}  // namespace

std::vector<RecordFault> CheckRecordEncodings(const WorkParam& record) {
  std::vector<RecordFault> found;
  FaultList faults(found);
  CheckOptions(record, faults);
  CheckDecoding(record, faults);
  if (record.HidMode != kHidModeCompliant && record.HidMode != kHidModeKeyboard) {
    faults.Add(RecordItem::HidMode, "HID mode",
               FormatText("0x%02X is neither 0x21 (HID compliant) nor 0x22 (keyboard emulation)", record.HidMode));
  }
  CheckLength(RecordItem::PrefixLength, "Prefix length", record.PrefixLength, kPrefixArea, faults);
  CheckLength(RecordItem::SuffixLength, "Suffix length", record.SuffixLength, kSuffixArea, faults);
  for (int t = 0; t < 3; ++t) CheckStartMark(record, t, faults);
  for (int t = 0; t < 3; ++t) CheckEndMark(record, t, faults);
  CheckLength(RecordItem::ErrorCharLength, "Error char length", record.ErrorCharLength, kErrorCharArea, faults);
  return found;
}

}  // namespace tavrel
