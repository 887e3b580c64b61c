#include <algorithm>
#include <cstring>
#include <vector>

#include "card/card_report.h"
#include "diag/format.h"

namespace tavrel {

namespace {

constexpr uint16_t kTrackDataUsages[3] = {UID_TRACK_1_DATA, UID_TRACK_2_DATA, UID_TRACK_3_DATA};

}  // namespace

CardReportResult LookupTrackCaps(const HidReportModel* descriptor, TrackCaps& trackCaps) {
  for (int track = 0; track < 3; ++track) {
    const std::vector<HidValue> values =
        descriptor ? descriptor->FindValues(HidReportType::Input, kCardUsagePage, 0, kTrackDataUsages[track])
                   : std::vector<HidValue>();
    if (values.size() != 1) {
      return {FormatText("HidP_GetSpecificValueCaps Failed to find Track %d data usage", track + 1)};
    }
    trackCaps.TrackDataSize[track] = static_cast<uint16_t>(values.front().FieldCount);
  }
  return {};
}

CardReportResult ParseCardReport(const HidReportModel* descriptor, const TrackCaps& caps,
                                 std::span<const uint8_t> report, CardData& card) {
  struct ValueField {
    uint16_t usage;
    uint32_t* field;
    const char* failure;
  };
  const ValueField values[] = {
      {UID_SEQUENCE_COUNTER, &card.SequenceCounter, "HidP_GetUsageValue Failed on UID_SEQUENCE_COUNTER"},
      {UID_CARD_ENCODE_TYPE, &card.CardEncodeType, "HidP_GetUsageValue Failed on UID_CARD_ENCODE_TYPE"},
      {UID_CARD_STATUS, &card.CardStatus, "HidP_GetUsageValue Failed on UID_CARD_STATUS"},
      {UID_TRACK_1_DECODE_STATUS, &card.TrackDecodeStatus[0],
       "HidP_GetUsageValue Failed on UID_TRACK_1_DECODE_STATUS"},
      {UID_TRACK_2_DECODE_STATUS, &card.TrackDecodeStatus[1],
       "HidP_GetUsageValue Failed on UID_TRACK_2_DECODE_STATUS"},
      {UID_TRACK_3_DECODE_STATUS, &card.TrackDecodeStatus[2],
       "HidP_GetUsageValue Failed on UID_TRACK_3_DECODE_STATUS"},
      {UID_TRACK_1_LEN, &card.TrackLength[0], "HidP_GetUsageValue Failed on UID_TRACK_1_LEN"},
      {UID_TRACK_2_LEN, &card.TrackLength[1], "HidP_GetUsageValue Failed on UID_TRACK_2_LEN"},
      {UID_TRACK_3_LEN, &card.TrackLength[2], "HidP_GetUsageValue Failed on UID_TRACK_3_LEN"},
  };
  static const char* const kTrackDataFailures[3] = {
      "HidP_GetUsageValueArray Failed on UID_TRACK_1_DATA",
      "HidP_GetUsageValueArray Failed on UID_TRACK_2_DATA",
      "HidP_GetUsageValueArray Failed on UID_TRACK_3_DATA",
  };

  const std::span<const uint8_t> input =
      report.first(std::min<size_t>(report.size(), descriptor ? descriptor->Summary().InputReportLength : 0));
  for (const ValueField& value : values) {
    uint32_t read = 0;
    if (!descriptor || descriptor->ReadValue(HidReportType::Input, kCardUsagePage, 0, value.usage, input, read) !=
                           HidStatus::Success) {
      return {value.failure};
    }
    *value.field = read;
  }
  for (int track = 0; track < 3; ++track) {
    // One byte per element. Bytes past the array keep their old values; a
    // track that declares more elements than the record holds fails as a
    // buffer too small.
    uint8_t data[kTrackDataCapacity] = {};
    const size_t wanted = std::min<size_t>(caps.TrackDataSize[track], kTrackDataCapacity);
    std::memcpy(data, card.TrackData[track], sizeof data);
    if (descriptor->ReadValueArray(HidReportType::Input, kCardUsagePage, 0, kTrackDataUsages[track], input,
                                   std::span<uint8_t>(data, wanted)) != HidStatus::Success) {
      return {kTrackDataFailures[track]};
    }
    std::memcpy(card.TrackData[track], data, sizeof data);
  }
  return {};
}

}  // namespace tavrel
