// Our own HID report-descriptor parser. ParseReportDescriptor turns the raw
// descriptor bytes of a device into HidPreparsedData: the byte length of each
// report type, the button and value capabilities, and the means to find a
// usage's value inside a report. Pure code: no I/O, no globals.
//
// The descriptor is untrusted. Anything malformed (truncated items, unbalanced
// collections or delimiters, Push/Pop beyond the stack, report IDs of 0 or above
// 255, usage ranges whose minimum exceeds their maximum, reports above 65535
// bytes, descriptors above 65535 bytes) makes the parse return nullopt; reads
// from a report check every bound and report a failing status instead.
//
// A device with several top-level collections is parsed as one: their reports
// and capabilities are merged, link collections are numbered in descriptor
// order from 0 (so only the first top-level collection is collection 0), and
// Caps().Usage/UsagePage are those of the first top-level collection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrel {

enum class HidReportType : uint8_t { Input, Output, Feature };

// Status of a query or read. The numbers are those of the Windows HID parser,
// so that a caller printing the low byte of a failure prints the familiar code.
enum HidStatus : uint32_t {
  HIDP_STATUS_SUCCESS = 0x00110000,
  HIDP_STATUS_INVALID_PREPARSED_DATA = 0xC0110001,
  HIDP_STATUS_INVALID_REPORT_TYPE = 0xC0110002,
  HIDP_STATUS_INVALID_REPORT_LENGTH = 0xC0110003,
  HIDP_STATUS_USAGE_NOT_FOUND = 0xC0110004,
  HIDP_STATUS_BUFFER_TOO_SMALL = 0xC0110007,
  HIDP_STATUS_NOT_VALUE_ARRAY = 0xC011000B,
  HIDP_STATUS_INCOMPATIBLE_REPORT_ID = 0xC0110010,
};

// The whole device at a glance. Report byte lengths include the report-ID
// byte (byte 0, counted even when the device uses no report IDs) and are 0 for
// a report type the descriptor never mentions.
struct HidCaps {
  uint16_t Usage = 0;      // of the first top-level collection
  uint16_t UsagePage = 0;
  uint16_t InputReportByteLength = 0;
  uint16_t OutputReportByteLength = 0;
  uint16_t FeatureReportByteLength = 0;
  uint16_t NumberLinkCollectionNodes = 0;
  uint16_t NumberInputButtonCaps = 0;
  uint16_t NumberInputValueCaps = 0;
  uint16_t NumberOutputButtonCaps = 0;
  uint16_t NumberOutputValueCaps = 0;
  uint16_t NumberFeatureButtonCaps = 0;
  uint16_t NumberFeatureValueCaps = 0;
};

// One collection of the descriptor; index 0 is the first top-level collection.
struct HidLinkCollectionNode {
  uint16_t LinkUsage = 0;
  uint16_t LinkUsagePage = 0;
  uint16_t Parent = 0;          // meaningless for a top-level collection
  uint8_t CollectionType = 0;   // 0 physical, 1 application, 2 logical, ...
  bool IsTopLevel = false;
};

// What buttons and values share: where the fields sit and what they mean.
// A single usage has IsRange false and UsageMin == UsageMax == Usage; a range
// has IsRange true, Usage == UsageMin.
struct HidCapBase {
  uint8_t ReportID = 0;          // 0 when the device uses no report IDs
  uint16_t UsagePage = 0;
  bool IsRange = false;
  uint16_t Usage = 0;
  uint16_t UsageMin = 0;
  uint16_t UsageMax = 0;
  uint16_t LinkCollection = 0;   // index into LinkCollections()
  uint16_t LinkUsage = 0;        // usage of that collection
  uint16_t LinkUsagePage = 0;
  uint32_t BitField = 0;         // the main item's flags (constant, variable, ...)
  uint16_t BytePosition = 0;     // of the first field; byte 0 is the report ID
  uint8_t BitPosition = 0;       // of the first field within that byte, 0 = lowest
  uint32_t BitSize = 0;          // of one field
  uint32_t ReportCount = 0;      // number of fields
};

// A button: a 1-bit field of a variable item, or the fields of an array item
// (which then hold the indexes of the usages that are on).
struct HidButtonCap : HidCapBase {
  bool IsArray = false;
};

// A value: a field wider than 1 bit of a variable item. ReportCount above 1 on a
// single usage makes a value array.
struct HidValueCap : HidCapBase {
  int32_t LogicalMin = 0;
  int32_t LogicalMax = 0;
  int32_t PhysicalMin = 0;
  int32_t PhysicalMax = 0;
  uint32_t Units = 0;
  uint32_t UnitsExp = 0;
};

class HidPreparsedData {
 public:
  const HidCaps& Caps() const { return caps_; }
  std::span<const HidLinkCollectionNode> LinkCollections() const { return collections_; }

  // All capabilities of a report type, in descriptor order. Empty for a report
  // type outside the enum.
  std::span<const HidButtonCap> ButtonCaps(HidReportType type) const;
  std::span<const HidValueCap> ValueCaps(HidReportType type) const;

  // The button capabilities of a report type in descriptor order, replacing
  // `caps`. HIDP_STATUS_USAGE_NOT_FOUND when there is none.
  [[nodiscard]] HidStatus GetButtonCaps(HidReportType type, std::vector<HidButtonCap>& caps) const;

  // The value capabilities that match, in descriptor order, replacing `caps`.
  // 0 as usagePage, linkCollection or usage matches any. HIDP_STATUS_USAGE_NOT_FOUND
  // when none matches.
  [[nodiscard]] HidStatus GetSpecificValueCaps(HidReportType type, uint16_t usagePage, uint16_t linkCollection,
                                 uint16_t usage, std::vector<HidValueCap>& caps) const;

  // The raw (unscaled, not sign-extended) value of one usage in `report`, whose
  // byte 0 is the report ID. A value array gives its first element. Failures:
  // HIDP_STATUS_INVALID_REPORT_LENGTH (report shorter than the report type's
  // byte length), HIDP_STATUS_USAGE_NOT_FOUND, HIDP_STATUS_INCOMPATIBLE_REPORT_ID
  // (the usage exists only in other reports), HIDP_STATUS_BUFFER_TOO_SMALL (the
  // field is wider than 32 bits). linkCollection 0 searches every collection.
  [[nodiscard]] HidStatus GetUsageValue(HidReportType type, uint16_t usagePage, uint16_t linkCollection,
                          uint16_t usage, std::span<const uint8_t> report, uint32_t& value) const;

  // All elements of a value array, bit-packed from bit 0 of `buffer` onward as
  // they sit in the report; bytes of `buffer` beyond the array are left alone.
  // Fails as GetUsageValue does, plus HIDP_STATUS_NOT_VALUE_ARRAY (the usage has
  // a single field) and HIDP_STATUS_BUFFER_TOO_SMALL (buffer shorter than
  // ceil(BitSize * ReportCount / 8) bytes).
  [[nodiscard]] HidStatus GetUsageValueArray(HidReportType type, uint16_t usagePage, uint16_t linkCollection,
                               uint16_t usage, std::span<const uint8_t> report,
                               std::span<uint8_t> buffer) const;

 private:
  friend class HidDescriptorParser;

  // The value field of `usage` that `report` carries, or a failing status.
  struct FieldLocation {
    const HidValueCap* cap = nullptr;
    uint32_t fieldIndex = 0;
  };
  [[nodiscard]] HidStatus FindValueField(HidReportType type, uint16_t usagePage, uint16_t linkCollection,
                           uint16_t usage, std::span<const uint8_t> report,
                           FieldLocation& location) const;

  HidCaps caps_;
  std::vector<HidLinkCollectionNode> collections_;
  std::vector<HidButtonCap> buttonCaps_[3];
  std::vector<HidValueCap> valueCaps_[3];
};

// Parses a whole report descriptor; nullopt when it is malformed or hostile.
std::optional<HidPreparsedData> ParseReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace tavrel
