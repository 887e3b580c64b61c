// The report-descriptor parser on hostile descriptors, followed by every read
// a caller can make with what it found. Input: two bytes (little-endian) giving
// the descriptor's length, the descriptor, then the rest as a report.
//
// Every report handed to a read is a heap copy of exactly its size, so a read
// past it is caught. Checks that each capability's fields lie inside the byte
// length of its report type, and that a report of exactly that length carrying
// the capability's report ID is never refused as too short.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/hid_descriptor.h"

using namespace tavrel;

namespace {

constexpr HidReportType kTypes[] = {HidReportType::Input, HidReportType::Output, HidReportType::Feature};

uint16_t ReportLength(const HidCaps& caps, HidReportType type) {
  switch (type) {
    case HidReportType::Input: return caps.InputReportByteLength;
    case HidReportType::Output: return caps.OutputReportByteLength;
    case HidReportType::Feature: return caps.FeatureReportByteLength;
  }
  return 0;
}

uint64_t FieldsEnd(const HidCapBase& cap) {
  return static_cast<uint64_t>(cap.BytePosition) * 8 + cap.BitPosition + static_cast<uint64_t>(cap.BitSize) * cap.ReportCount;
}

void CheckPlacement(const HidCapBase& cap, uint16_t reportLength, uint16_t collections) {
  if (cap.BytePosition < 1) __builtin_trap();  // byte 0 is the report ID
  if (FieldsEnd(cap) > static_cast<uint64_t>(reportLength) * 8) __builtin_trap();
  if (cap.UsageMin > cap.UsageMax) __builtin_trap();
  if (collections > 0 && cap.LinkCollection >= collections) __builtin_trap();
}

size_t ArrayBytes(const HidValueCap& cap) {
  return static_cast<size_t>((static_cast<uint64_t>(cap.BitSize) * cap.ReportCount + 7) / 8);
}

// Every read of one value capability, on the given report and on one of the
// declared length that carries the capability's report ID.
void ReadValue(const HidPreparsedData& parsed, HidReportType type, const HidValueCap& cap,
               const std::vector<uint8_t>& report, uint16_t reportLength) {
  std::vector<uint8_t> declared(reportLength, 0);
  std::copy_n(report.begin(), std::min(report.size(), declared.size()), declared.begin());
  declared[0] = cap.ReportID;

  for (const uint16_t usage : {cap.UsageMin, cap.UsageMax}) {
    uint32_t value = 0;
    parsed.GetUsageValue(type, cap.UsagePage, 0, usage, report, value);
    std::vector<uint8_t> elements(ArrayBytes(cap));
    parsed.GetUsageValueArray(type, cap.UsagePage, cap.LinkCollection, usage, report, elements);

    if (parsed.GetUsageValue(type, cap.UsagePage, 0, usage, declared, value) == HIDP_STATUS_INVALID_REPORT_LENGTH) {
      __builtin_trap();
    }
    if (parsed.GetUsageValueArray(type, cap.UsagePage, 0, usage, declared, elements) ==
        HIDP_STATUS_INVALID_REPORT_LENGTH) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t descriptorLength = std::min<size_t>(size - 2, data[0] | static_cast<size_t>(data[1]) << 8);
  const std::span<const uint8_t> descriptor(data + 2, descriptorLength);
  const std::vector<uint8_t> report(data + 2 + descriptorLength, data + size);

  const std::optional<HidPreparsedData> parsed = ParseReportDescriptor(descriptor);
  if (!parsed) return 0;
  const HidCaps& caps = parsed->Caps();
  if (caps.NumberLinkCollectionNodes != parsed->LinkCollections().size()) __builtin_trap();

  for (const HidReportType type : kTypes) {
    const uint16_t length = ReportLength(caps, type);
    std::vector<HidButtonCap> buttons;
    parsed->GetButtonCaps(type, buttons);
    for (const HidButtonCap& cap : buttons) CheckPlacement(cap, length, caps.NumberLinkCollectionNodes);

    std::vector<HidValueCap> values;
    parsed->GetSpecificValueCaps(type, 0, 0, 0, values);
    if (values.size() != parsed->ValueCaps(type).size()) __builtin_trap();
    for (const HidValueCap& cap : values) {
      CheckPlacement(cap, length, caps.NumberLinkCollectionNodes);
      std::vector<HidValueCap> found;
      if (parsed->GetSpecificValueCaps(type, cap.UsagePage, cap.LinkCollection, cap.UsageMin, found) !=
          HIDP_STATUS_SUCCESS) {
        __builtin_trap();
      }
      ReadValue(*parsed, type, cap, report, length);
    }
  }
  return 0;
}
