// The report-descriptor parser on hostile descriptors, followed by every read
// a caller can make with what it found. Input: two bytes (little-endian) giving
// the descriptor's length, the descriptor, then the rest as a report.
//
// Every report handed to a read is a heap copy of exactly its size, so a read
// past it is caught. Checks that each control's fields lie inside the byte
// length of its report type, that a report of exactly that length carrying
// the control's report ID is never refused as too short, and that a control
// in a numbered report makes the hidraw link's own scan of the descriptor
// find report IDs (so that it takes every report's first byte as its ID).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/hid_descriptor.h"
#include "link/hidapi_backend.h"

using namespace tavrel;

namespace {

constexpr HidReportType kTypes[] = {HidReportType::Input, HidReportType::Output, HidReportType::Feature};

uint64_t FieldsEnd(const HidControl& control) {
  return static_cast<uint64_t>(control.StartByte) * 8 + control.StartBit +
         static_cast<uint64_t>(control.FieldBits) * control.FieldCount;
}

void CheckPlacement(const HidControl& control, uint16_t reportLength, uint16_t collections) {
  if (control.StartByte < 1) __builtin_trap();  // byte 0 is the report ID
  if (FieldsEnd(control) > static_cast<uint64_t>(reportLength) * 8) __builtin_trap();
  if (control.UsageMin > control.UsageMax) __builtin_trap();
  if (collections > 0 && control.Collection >= collections) __builtin_trap();
}

size_t ArrayBytes(const HidValue& value) {
  return static_cast<size_t>((static_cast<uint64_t>(value.FieldBits) * value.FieldCount + 7) / 8);
}

// Every read of one value, on the given report and on one of the declared
// length that carries the value's report ID.
void ReadValue(const HidReportModel& parsed, HidReportType type, const HidValue& control,
               const std::vector<uint8_t>& report, uint16_t reportLength) {
  std::vector<uint8_t> declared(reportLength, 0);
  std::copy_n(report.begin(), std::min(report.size(), declared.size()), declared.begin());
  declared[0] = control.ReportId;

  for (const uint16_t usage : {control.UsageMin, control.UsageMax}) {
    uint32_t value = 0;
    static_cast<void>(parsed.ReadValue(type, control.UsagePage, 0, usage, report, value));
    std::vector<uint8_t> elements(ArrayBytes(control));
    static_cast<void>(parsed.ReadValueArray(type, control.UsagePage, control.Collection, usage, report, elements));

    if (parsed.ReadValue(type, control.UsagePage, 0, usage, declared, value) == HidStatus::ReportTooShort) {
      __builtin_trap();
    }
    if (parsed.ReadValueArray(type, control.UsagePage, 0, usage, declared, elements) == HidStatus::ReportTooShort) {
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

  const std::optional<HidReportModel> parsed = ParseReportDescriptor(descriptor);
  if (!parsed) return 0;
  const HidDeviceSummary& summary = parsed->Summary();
  const bool declaresIds = DeclaresReportIds(descriptor);
  if (summary.CollectionCount != parsed->Collections().size()) __builtin_trap();

  for (const HidReportType type : kTypes) {
    const uint16_t length = summary.ReportLength(type);
    for (const HidButton& button : parsed->Buttons(type)) {
      CheckPlacement(button, length, summary.CollectionCount);
      if (button.ReportId != 0 && !declaresIds) __builtin_trap();
    }

    const std::vector<HidValue> values = parsed->FindValues(type, 0, 0, 0);
    if (values.size() != parsed->Values(type).size()) __builtin_trap();
    for (const HidValue& value : values) {
      CheckPlacement(value, length, summary.CollectionCount);
      if (value.ReportId != 0 && !declaresIds) __builtin_trap();
      if (parsed->FindValues(type, value.UsagePage, value.Collection, value.UsageMin).empty()) __builtin_trap();
      ReadValue(*parsed, type, value, report, length);
    }
  }
  return 0;
}
