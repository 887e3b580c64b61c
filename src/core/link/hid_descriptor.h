// Our own HID report-descriptor parser. ParseReportDescriptor turns the raw
// descriptor bytes of a device into a HidReportModel: the byte length of each
// report type, the buttons and values each report carries, and the means to
// find a usage's value inside a report. Pure code: no I/O, no globals.
//
// The descriptor is untrusted. Anything malformed (truncated items, unbalanced
// collections or delimiters, Push/Pop beyond the stack, report IDs of 0 or above
// 255, usage ranges whose minimum exceeds their maximum, reports above 65535
// bytes, descriptors above 65535 bytes) makes the parse return nullopt; reads
// from a report check every bound and report a failing status instead.
//
// A device with several top-level collections is parsed as one: their reports
// and controls are merged, collections are numbered in descriptor order from 0
// (so only the first top-level collection is collection 0), and the summary's
// Usage/UsagePage are those of the first top-level collection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrel {

enum class HidReportType : uint8_t { Input, Output, Feature };

// How a read of a value went.
enum class HidStatus {
  Success,
  InvalidReportType,   // a report type outside the enum
  ReportTooShort,      // shorter than the report type's length, or than the field's end
  UsageNotFound,       // no value of the report type has that usage
  UsageInOtherReport,  // the usage is carried only by reports of other IDs
  FieldTooWide,        // the field is wider than the 32 bits of a value
  BufferTooSmall,      // the buffer holds fewer bytes than the value array
  NotAnArray,          // the usage has a single field
};

// The whole device at a glance. Report lengths include the report-ID byte
// (byte 0, counted even when the device uses no report IDs) and are 0 for a
// report type the descriptor never mentions.
struct HidDeviceSummary {
  uint16_t Usage = 0;      // of the first top-level collection
  uint16_t UsagePage = 0;
  uint16_t InputReportLength = 0;
  uint16_t OutputReportLength = 0;
  uint16_t FeatureReportLength = 0;
  uint16_t CollectionCount = 0;
  uint16_t InputButtonCount = 0;
  uint16_t InputValueCount = 0;
  uint16_t OutputButtonCount = 0;
  uint16_t OutputValueCount = 0;
  uint16_t FeatureButtonCount = 0;
  uint16_t FeatureValueCount = 0;

  // The length of one report type's reports; 0 for a type outside the enum.
  uint16_t ReportLength(HidReportType type) const;
};

// One collection of the descriptor; index 0 is the first top-level collection.
struct HidCollection {
  uint16_t Usage = 0;
  uint16_t UsagePage = 0;
  uint16_t Parent = 0;   // meaningless for a top-level collection
  uint8_t Type = 0;      // 0 physical, 1 application, 2 logical, ...
  bool IsTopLevel = false;
};

// What buttons and values share: where their fields sit in the report and what
// they mean. A single usage has IsRange false and UsageMin == UsageMax.
struct HidControl {
  uint8_t ReportId = 0;          // 0 when the device uses no report IDs
  uint16_t UsagePage = 0;
  bool IsRange = false;
  uint16_t UsageMin = 0;
  uint16_t UsageMax = 0;
  uint16_t Collection = 0;       // index into Collections()
  uint16_t CollectionUsage = 0;  // usage of that collection
  uint16_t CollectionUsagePage = 0;
  uint32_t Flags = 0;            // the main item's flags (constant, variable, ...)
  uint16_t StartByte = 0;        // of the first field; byte 0 is the report ID
  uint8_t StartBit = 0;          // of the first field within that byte, 0 = lowest
  uint32_t FieldBits = 0;        // the size of one field
  uint32_t FieldCount = 0;
};

// A button: a 1-bit field of a variable item, or the fields of an array item
// (which then hold the indexes of the usages that are on).
struct HidButton : HidControl {
  bool IsArray = false;
};

// A value: a field wider than 1 bit of a variable item. FieldCount above 1 on a
// single usage makes a value array.
struct HidValue : HidControl {
  int32_t LogicalMin = 0;
  int32_t LogicalMax = 0;
  int32_t PhysicalMin = 0;
  int32_t PhysicalMax = 0;
  uint32_t Unit = 0;
  uint32_t UnitExponent = 0;
};

// What a report descriptor tells of a device's reports.
class HidReportModel {
 public:
  const HidDeviceSummary& Summary() const { return summary_; }
  std::span<const HidCollection> Collections() const { return collections_; }

  // All buttons or values of a report type, in descriptor order. Empty for a
  // report type outside the enum.
  std::span<const HidButton> Buttons(HidReportType type) const;
  std::span<const HidValue> Values(HidReportType type) const;

  // The values of a report type that match, in descriptor order. 0 as
  // usagePage, collection or usage matches any.
  [[nodiscard]] std::vector<HidValue> FindValues(HidReportType type, uint16_t usagePage, uint16_t collection,
                                                 uint16_t usage) const;

  // The raw (unscaled, not sign-extended) value of one usage in `report`, whose
  // byte 0 is the report ID. A value array gives its first element. Fails with
  // ReportTooShort (report shorter than the length its report ID declares: a
  // device's reports of one type may differ in length, and each comes at its own),
  // UsageNotFound, UsageInOtherReport or FieldTooWide. Collection 0 searches
  // every collection.
  [[nodiscard]] HidStatus ReadValue(HidReportType type, uint16_t usagePage, uint16_t collection, uint16_t usage,
                                    std::span<const uint8_t> report, uint32_t& value) const;

  // All elements of a value array, bit-packed from bit 0 of `buffer` onward as
  // they sit in the report; bytes of `buffer` beyond the array are left alone.
  // Fails as ReadValue does, plus NotAnArray (the usage has a single field) and
  // BufferTooSmall (buffer shorter than ceil(FieldBits * FieldCount / 8) bytes).
  [[nodiscard]] HidStatus ReadValueArray(HidReportType type, uint16_t usagePage, uint16_t collection,
                                         uint16_t usage, std::span<const uint8_t> report,
                                         std::span<uint8_t> buffer) const;

 private:
  friend class HidDescriptorParser;

  // The value field of `usage` that `report` carries, or a failing status.
  struct FieldLocation {
    const HidValue* value = nullptr;
    uint32_t fieldIndex = 0;
  };
  [[nodiscard]] HidStatus LocateValueField(HidReportType type, uint16_t usagePage, uint16_t collection,
                                           uint16_t usage, std::span<const uint8_t> report,
                                           FieldLocation& location) const;

  HidDeviceSummary summary_;
  // The byte length of each report ID's report of each type, its ID byte included.
  uint16_t reportLengths_[3][256] = {};
  std::vector<HidCollection> collections_;
  std::vector<HidButton> buttons_[3];
  std::vector<HidValue> values_[3];
};

// Parses a whole report descriptor; nullopt when it is malformed or hostile.
std::optional<HidReportModel> ParseReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace tavrel
