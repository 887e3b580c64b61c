// Queries on parsed report descriptors: capability look-ups and the reading of
// usage values out of a report, every access bounded by the report's size.
#include <algorithm>

#include "link/hid_descriptor.h"

namespace tavrel {

namespace {

constexpr size_t kReportTypes = 3;

bool IsKnownType(HidReportType type) { return static_cast<size_t>(type) < kReportTypes; }

// `count` (at most 32) bits of `report` from bit `offset` on, least significant
// first, as HID packs fields. The caller has checked that they lie inside it.
uint32_t ReadBits(std::span<const uint8_t> report, uint64_t offset, uint32_t count) {
  uint64_t value = 0;
  for (uint32_t done = 0; done < count;) {
    const uint64_t bit = offset + done;
    const uint32_t shift = static_cast<uint32_t>(bit % 8);
    const uint32_t take = std::min(8 - shift, count - done);
    const uint32_t bits = (report[bit / 8] >> shift) & ((1u << take) - 1);
    value |= static_cast<uint64_t>(bits) << done;
    done += take;
  }
  return static_cast<uint32_t>(value);
}

bool FitsInReport(std::span<const uint8_t> report, uint64_t offset, uint64_t count) {
  return (offset + count + 7) / 8 <= report.size();
}

uint64_t FieldOffset(const HidCapBase& cap, uint32_t fieldIndex) {
  return static_cast<uint64_t>(cap.BytePosition) * 8 + cap.BitPosition +
         static_cast<uint64_t>(fieldIndex) * cap.BitSize;
}

}  // namespace

std::span<const HidButtonCap> HidPreparsedData::ButtonCaps(HidReportType type) const {
  if (!IsKnownType(type)) return {};
  return buttonCaps_[static_cast<size_t>(type)];
}

std::span<const HidValueCap> HidPreparsedData::ValueCaps(HidReportType type) const {
  if (!IsKnownType(type)) return {};
  return valueCaps_[static_cast<size_t>(type)];
}

HidStatus HidPreparsedData::GetButtonCaps(HidReportType type, std::vector<HidButtonCap>& caps) const {
  caps.clear();
  if (!IsKnownType(type)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  const std::span<const HidButtonCap> all = ButtonCaps(type);
  caps.assign(all.begin(), all.end());
  return caps.empty() ? HIDP_STATUS_USAGE_NOT_FOUND : HIDP_STATUS_SUCCESS;
}

HidStatus HidPreparsedData::GetSpecificValueCaps(HidReportType type, uint16_t usagePage,
                                                 uint16_t linkCollection, uint16_t usage,
                                                 std::vector<HidValueCap>& caps) const {
  caps.clear();
  if (!IsKnownType(type)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  for (const HidValueCap& cap : ValueCaps(type)) {
    if (usagePage != 0 && cap.UsagePage != usagePage) continue;
    if (linkCollection != 0 && cap.LinkCollection != linkCollection) continue;
    if (usage != 0 && (usage < cap.UsageMin || usage > cap.UsageMax)) continue;
    caps.push_back(cap);
  }
  return caps.empty() ? HIDP_STATUS_USAGE_NOT_FOUND : HIDP_STATUS_SUCCESS;
}

HidStatus HidPreparsedData::FindValueField(HidReportType type, uint16_t usagePage,
                                           uint16_t linkCollection, uint16_t usage,
                                           std::span<const uint8_t> report,
                                           FieldLocation& location) const {
  if (!IsKnownType(type)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  const uint16_t lengths[kReportTypes] = {caps_.InputReportByteLength, caps_.OutputReportByteLength,
                                          caps_.FeatureReportByteLength};
  if (report.size() < lengths[static_cast<size_t>(type)]) return HIDP_STATUS_INVALID_REPORT_LENGTH;
  bool inOtherReport = false;
  for (const HidValueCap& cap : ValueCaps(type)) {
    if (cap.UsagePage != usagePage) continue;
    if (linkCollection != 0 && cap.LinkCollection != linkCollection) continue;
    if (usage < cap.UsageMin || usage > cap.UsageMax) continue;
    if (report.empty() || report[0] != cap.ReportID) {
      inOtherReport = true;
      continue;
    }
    location.cap = &cap;
    location.fieldIndex = cap.IsRange ? static_cast<uint32_t>(usage - cap.UsageMin) : 0;
    return HIDP_STATUS_SUCCESS;
  }
  return inOtherReport ? HIDP_STATUS_INCOMPATIBLE_REPORT_ID : HIDP_STATUS_USAGE_NOT_FOUND;
}

HidStatus HidPreparsedData::GetUsageValue(HidReportType type, uint16_t usagePage,
                                          uint16_t linkCollection, uint16_t usage,
                                          std::span<const uint8_t> report, uint32_t& value) const {
  FieldLocation location;
  const HidStatus status = FindValueField(type, usagePage, linkCollection, usage, report, location);
  if (status != HIDP_STATUS_SUCCESS) return status;
  const HidValueCap& cap = *location.cap;
  if (cap.BitSize > 32) return HIDP_STATUS_BUFFER_TOO_SMALL;
  const uint64_t offset = FieldOffset(cap, location.fieldIndex);
  if (!FitsInReport(report, offset, cap.BitSize)) return HIDP_STATUS_INVALID_REPORT_LENGTH;
  value = ReadBits(report, offset, cap.BitSize);
  return HIDP_STATUS_SUCCESS;
}

HidStatus HidPreparsedData::GetUsageValueArray(HidReportType type, uint16_t usagePage,
                                               uint16_t linkCollection, uint16_t usage,
                                               std::span<const uint8_t> report,
                                               std::span<uint8_t> buffer) const {
  FieldLocation location;
  const HidStatus status = FindValueField(type, usagePage, linkCollection, usage, report, location);
  if (status != HIDP_STATUS_SUCCESS) return status;
  const HidValueCap& cap = *location.cap;
  if (cap.IsRange || cap.ReportCount < 2) return HIDP_STATUS_NOT_VALUE_ARRAY;
  const uint64_t totalBits = static_cast<uint64_t>(cap.BitSize) * cap.ReportCount;
  if (buffer.size() < (totalBits + 7) / 8) return HIDP_STATUS_BUFFER_TOO_SMALL;
  const uint64_t offset = FieldOffset(cap, 0);
  if (!FitsInReport(report, offset, totalBits)) return HIDP_STATUS_INVALID_REPORT_LENGTH;
  for (uint64_t done = 0, byte = 0; done < totalBits; done += 8, ++byte) {
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(8, totalBits - done));
    buffer[byte] = static_cast<uint8_t>(ReadBits(report, offset + done, take));
  }
  return HIDP_STATUS_SUCCESS;
}

}  // namespace tavrel
