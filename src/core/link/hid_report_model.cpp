// Queries on parsed report descriptors: look-ups of values and the reading of
// usage values out of a report, every access bounded by the report's size.
#include <algorithm>

#include "link/hid_descriptor.h"

namespace tavrel {

namespace {

// The number of report types that the per-type arrays are indexed by; IsKnownType guards those
// look-ups with it.
constexpr size_t kReportTypes = 3;

bool IsKnownType(HidReportType type) { return static_cast<size_t>(type) < kReportTypes; }

// `count` (at most 32) bits of `report` from bit `offset` on, least significant
// first, as HID packs fields. The caller has checked that they lie inside it.
uint32_t ReadBits(std::span<const uint8_t> report, uint64_t offset, uint32_t count) {
  // Each pass stops at a byte boundary or at the end of the field. For offset 5 and count 6, it
  // takes 3 bits from byte 0, then 3 from byte 1, which land at bits 3 to 5 of the result.
  uint64_t value = 0;
  for (uint32_t done = 0; done < count;) {
    const uint64_t bit = offset + done;
    const uint32_t shift = static_cast<uint32_t>(bit % 8);
    const uint32_t take = std::min(8 - shift, count - done);
    // With at most 8 bits taken, neither the mask nor the shift can overflow 32 bits.
    const uint32_t bits = (report[bit / 8] >> shift) & ((1u << take) - 1);
    value |= static_cast<uint64_t>(bits) << done;
    done += take;
  }
  return static_cast<uint32_t>(value);
}

bool FitsInReport(std::span<const uint8_t> report, uint64_t offset, uint64_t count) {
  // A partly used last byte counts as a whole one: 5 + 6 bits end at bit 11, so 2 bytes are
  // needed.
  return (offset + count + 7) / 8 <= report.size();
}

// Start byte 2, start bit 0 and field 3 of 4 bits give bit 16 + 12 = 28, counted from the ID in
// byte 0. The arithmetic is 64-bit so that large positions reach FitsInReport unwrapped.
uint64_t FieldOffset(const HidControl& control, uint32_t fieldIndex) {
  return static_cast<uint64_t>(control.StartByte) * 8 + control.StartBit +
         static_cast<uint64_t>(fieldIndex) * control.FieldBits;
}

}  // namespace

uint16_t HidDeviceSummary::ReportLength(HidReportType type) const {
  switch (type) {
    case HidReportType::Input: return InputReportLength;
    case HidReportType::Output: return OutputReportLength;
    case HidReportType::Feature: return FeatureReportLength;
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return 0;
}

std::span<const HidButton> HidReportModel::Buttons(HidReportType type) const {
  if (!IsKnownType(type)) return {};
  return buttons_[static_cast<size_t>(type)];
}

std::span<const HidValue> HidReportModel::Values(HidReportType type) const {
  if (!IsKnownType(type)) return {};
  return values_[static_cast<size_t>(type)];
}

// Returns copies of the matching values, with 0 as a wildcard for page, collection and usage. An
// unknown type gives an empty result, just as no match does.
std::vector<HidValue> HidReportModel::FindValues(HidReportType type, uint16_t usagePage, uint16_t collection,
                                                 uint16_t usage) const {
  std::vector<HidValue> found;
  for (const HidValue& value : Values(type)) {
    if (usagePage != 0 && value.UsagePage != usagePage) continue;
    if (collection != 0 && value.Collection != collection) continue;
    if (usage != 0 && (usage < value.UsageMin || usage > value.UsageMax)) continue;
    found.push_back(value);
  }
  return found;
}

// Picks the first value that matches both the usage and the ID in byte 0. The caller may use
// `location` only after Success; it then points into the model's list, so the model must outlive
// it.
HidStatus HidReportModel::LocateValueField(HidReportType type, uint16_t usagePage, uint16_t collection,
                                           uint16_t usage, std::span<const uint8_t> report,
                                           FieldLocation& location) const {
  if (!IsKnownType(type)) return HidStatus::InvalidReportType;
  // Byte 0 is read as the report ID in the loop, so there must be one.
  if (report.empty()) return HidStatus::ReportTooShort;
  bool inOtherReport = false;
  for (const HidValue& value : Values(type)) {
    // Page and usage must match exactly here, 0 included; only collection 0 means any.
    if (value.UsagePage != usagePage) continue;
    if (collection != 0 && value.Collection != collection) continue;
    if (usage < value.UsageMin || usage > value.UsageMax) continue;
    // Remembers that the usage exists under another ID, yet goes on, as a later value may have it
    // in this report.
    if (report[0] != value.ReportId) {
      inOtherReport = true;
      continue;
    }
    // The expected length depends on the report ID, so it can be checked only once a value of this
    // report has matched.
    if (report.size() < reportLengths_[static_cast<size_t>(type)][value.ReportId]) return HidStatus::ReportTooShort;
    location.value = &value;
    // In a range, a usage's distance from the minimum is its field: 0x09 in a range from 0x04 is
    // field 5. Otherwise the location names the first field.
    location.fieldIndex = value.IsRange ? static_cast<uint32_t>(usage - value.UsageMin) : 0;
    return HidStatus::Success;
  }
  return inOtherReport ? HidStatus::UsageInOtherReport : HidStatus::UsageNotFound;
}

HidStatus HidReportModel::ReadValue(HidReportType type, uint16_t usagePage, uint16_t collection, uint16_t usage,
                                    std::span<const uint8_t> report, uint32_t& value) const {
  FieldLocation location;
  const HidStatus status = LocateValueField(type, usagePage, collection, usage, report, location);
  if (status != HidStatus::Success) return status;
  const HidValue& field = *location.value;
  // Wider fields exceed what ReadBits and `value` can hold.
  if (field.FieldBits > 32) return HidStatus::FieldTooWide;
  const uint64_t offset = FieldOffset(field, location.fieldIndex);
  // ReadBits does no bounds check of its own, so the field's end is tested against the actual
  // report. On failure `value` stays as it was.
  if (!FitsInReport(report, offset, field.FieldBits)) return HidStatus::ReportTooShort;
  value = ReadBits(report, offset, field.FieldBits);
  return HidStatus::Success;
}

HidStatus HidReportModel::ReadValueArray(HidReportType type, uint16_t usagePage, uint16_t collection,
                                         uint16_t usage, std::span<const uint8_t> report,
                                         std::span<uint8_t> buffer) const {
  FieldLocation location;
  const HidStatus status = LocateValueField(type, usagePage, collection, usage, report, location);
  if (status != HidStatus::Success) return status;
  const HidValue& array = *location.value;
  // A range gives each field a usage of its own, and a single field is no array; ReadValue serves
  // both.
  if (array.IsRange || array.FieldCount < 2) return HidStatus::NotAnArray;
  const uint64_t totalBits = static_cast<uint64_t>(array.FieldBits) * array.FieldCount;
  // Tested before anything is written, so a failure leaves the buffer untouched. Ten fields of 3
  // bits need 30 bits, hence 4 bytes.
  if (buffer.size() < (totalBits + 7) / 8) return HidStatus::BufferTooSmall;
  const uint64_t offset = FieldOffset(array, 0);
  if (!FitsInReport(report, offset, totalBits)) return HidStatus::ReportTooShort;
  // Fields stay packed as in the report but are shifted to start at bit 0 of the buffer. With 30
  // bits the last pass takes 6, leaving the top 2 bits of byte 3 zero.
  for (uint64_t done = 0, byte = 0; done < totalBits; done += 8, ++byte) {
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(8, totalBits - done));
    buffer[byte] = static_cast<uint8_t>(ReadBits(report, offset + done, take));
  }
  return HidStatus::Success;
}

}  // namespace tavrel
