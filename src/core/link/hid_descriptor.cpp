// The report-descriptor parser: walks the items of a descriptor, keeps the
// global, local and collection state they build up, and turns every Input,
// Output and Feature item into report bits, buttons and values.
#include "link/hid_descriptor.h"

#include <algorithm>
#include <array>

namespace tavrel {

namespace {

constexpr size_t kMaxDescriptorBytes = 65535;
constexpr uint64_t kMaxReportBytes = 65535;  // the report-ID byte included
constexpr uint64_t kMaxReportDataBits = (kMaxReportBytes - 1) * 8;
constexpr size_t kMaxPushDepth = 32;
constexpr size_t kMaxControlsPerType = 65535;
constexpr size_t kReportTypes = 3;
constexpr size_t kReportIds = 256;

constexpr uint32_t kFlagConstant = 0x01;
constexpr uint32_t kFlagVariable = 0x02;

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };
constexpr uint8_t kLongItemPrefix = 0xFE;

enum MainTag : uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag : uint8_t {
  kUsagePage = 0x0,
  kLogicalMinimum = 0x1,
  kLogicalMaximum = 0x2,
  kPhysicalMinimum = 0x3,
  kPhysicalMaximum = 0x4,
  kUnitExponent = 0x5,
  kUnit = 0x6,
  kReportSize = 0x7,
  kReportId = 0x8,
  kReportCount = 0x9,
  kPush = 0xA,
  kPop = 0xB,
};
enum LocalTag : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2, kDelimiter = 0xA };

struct GlobalState {
  uint16_t usagePage = 0;
  int32_t logicalMin = 0;
  int32_t logicalMax = 0;
  int32_t physicalMin = 0;
  int32_t physicalMax = 0;
  uint32_t unitExponent = 0;
  uint32_t unit = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

// One Usage, or one Usage Minimum/Maximum pair. `extended` marks a usage that
// carried its own page in its high 16 bits.
struct LocalUsage {
  uint16_t page = 0;
  uint16_t min = 0;
  uint16_t max = 0;
  bool isRange = false;
  bool extended = false;
};

// A Usage Minimum or Maximum waiting for its partner.
struct RangeBound {
  uint16_t page = 0;
  uint16_t usage = 0;
  bool extended = false;
};

struct LocalState {
  std::vector<LocalUsage> usages;
  std::optional<RangeBound> minimum;
  std::optional<RangeBound> maximum;
  bool delimiterOpen = false;
  size_t usagesAtDelimiter = 0;
};

// One item of the descriptor, its data already read.
struct Item {
  uint8_t type = 0;
  uint8_t tag = 0;
  uint8_t dataSize = 0;
  uint32_t data = 0;

  int32_t SignedData() const {
    switch (dataSize) {
      case 1: return static_cast<int8_t>(data);
      case 2: return static_cast<int16_t>(data);
      default: return static_cast<int32_t>(data);
    }
  }
};

}  // namespace

class HidDescriptorParser {
 public:
  std::optional<HidReportModel> Parse(std::span<const uint8_t> descriptor) {
    if (descriptor.size() > kMaxDescriptorBytes) return std::nullopt;
    size_t pos = 0;
    while (pos < descriptor.size()) {
      Item item;
      if (!NextItem(descriptor, pos, item)) return std::nullopt;
      if (item.type == kReserved) continue;  // a long item, skipped
      bool ok = false;
      switch (item.type) {
        case kMain: ok = OnMainItem(item); break;
        case kGlobal: ok = OnGlobalItem(item); break;
        case kLocal: ok = OnLocalItem(item); break;
      }
      if (!ok) return std::nullopt;
    }
    if (!openCollections_.empty() || local_.delimiterOpen) return std::nullopt;
    if (!Finish()) return std::nullopt;
    return std::move(result_);
  }

 private:
  // Reads the item at `pos` and moves `pos` past it; false when it runs past the
  // end or is of the reserved type. A long item comes back as kReserved.
  static bool NextItem(std::span<const uint8_t> descriptor, size_t& pos, Item& item) {
    const uint8_t prefix = descriptor[pos];
    if (prefix == kLongItemPrefix) {
      if (descriptor.size() - pos < 3) return false;
      const size_t dataSize = descriptor[pos + 1];
      if (descriptor.size() - pos - 3 < dataSize) return false;
      pos += 3 + dataSize;
      item.type = kReserved;
      return true;
    }
    static constexpr std::array<uint8_t, 4> kSizes = {0, 1, 2, 4};
    item.dataSize = kSizes[prefix & 0x03];
    item.type = (prefix >> 2) & 0x03;
    item.tag = prefix >> 4;
    if (item.type == kReserved) return false;
    if (descriptor.size() - pos - 1 < item.dataSize) return false;
    item.data = 0;
    for (size_t i = 0; i < item.dataSize; ++i) {
      item.data |= static_cast<uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
    }
    pos += 1 + item.dataSize;
    return true;
  }

  bool OnGlobalItem(const Item& item) {
    switch (item.tag) {
      case kUsagePage:
        if (item.data > 0xFFFF) return false;
        global_.usagePage = static_cast<uint16_t>(item.data);
        return true;
      case kLogicalMinimum: global_.logicalMin = item.SignedData(); return true;
      case kLogicalMaximum: global_.logicalMax = item.SignedData(); return true;
      case kPhysicalMinimum: global_.physicalMin = item.SignedData(); return true;
      case kPhysicalMaximum: global_.physicalMax = item.SignedData(); return true;
      case kUnitExponent: global_.unitExponent = item.data; return true;
      case kUnit: global_.unit = item.data; return true;
      case kReportSize: global_.reportSize = item.data; return true;
      case kReportCount: global_.reportCount = item.data; return true;
      case kReportId:
        if (item.data == 0 || item.data > 0xFF) return false;
        global_.reportId = static_cast<uint8_t>(item.data);
        return true;
      case kPush:
        if (globalStack_.size() >= kMaxPushDepth) return false;
        globalStack_.push_back(global_);
        return true;
      case kPop:
        if (globalStack_.empty()) return false;
        global_ = globalStack_.back();
        globalStack_.pop_back();
        return true;
      default:
        return false;
    }
  }

  bool OnLocalItem(const Item& item) {
    switch (item.tag) {
      case kUsage: {
        const RangeBound usage = MakeBound(item);
        AddUsage({usage.page, usage.usage, usage.usage, false, usage.extended});
        return true;
      }
      case kUsageMinimum:
        local_.minimum = MakeBound(item);
        return CompleteRange();
      case kUsageMaximum:
        local_.maximum = MakeBound(item);
        return CompleteRange();
      case kDelimiter:
        if (item.data == 1) {
          if (local_.delimiterOpen) return false;
          local_.delimiterOpen = true;
          local_.usagesAtDelimiter = local_.usages.size();
          return true;
        }
        if (item.data == 0) {
          if (!local_.delimiterOpen) return false;
          local_.delimiterOpen = false;
          return true;
        }
        return false;
      default:
        return true;  // designators and strings do not concern us
    }
  }

  // A 4-byte usage carries its page in the high 16 bits; a shorter one takes the
  // current usage page, which a Usage Page item before the main item may still
  // replace (see ResolvedUsages).
  RangeBound MakeBound(const Item& item) const {
    if (item.dataSize == 4) {
      return {static_cast<uint16_t>(item.data >> 16), static_cast<uint16_t>(item.data & 0xFFFF), true};
    }
    return {global_.usagePage, static_cast<uint16_t>(item.data), false};
  }

  bool CompleteRange() {
    if (!local_.minimum || !local_.maximum) return true;
    const RangeBound min = *local_.minimum;
    const RangeBound max = *local_.maximum;
    local_.minimum.reset();
    local_.maximum.reset();
    if (min.usage > max.usage) return false;
    if (min.extended && max.extended && min.page != max.page) return false;
    const RangeBound& pageSource = max.extended ? max : min;
    AddUsage({pageSource.page, min.usage, max.usage, true, min.extended || max.extended});
    return true;
  }

  // Inside a delimiter set the usages after the first are alternatives to it;
  // only the first is kept.
  void AddUsage(const LocalUsage& usage) {
    if (local_.delimiterOpen && local_.usages.size() > local_.usagesAtDelimiter) return;
    local_.usages.push_back(usage);
  }

  // The local usages with their final page: the trailing short usages declared
  // under a different page than the current one take the current page, so a
  // Usage Page item placed after its usages still applies to them.
  std::vector<LocalUsage> ResolvedUsages() const {
    std::vector<LocalUsage> usages = local_.usages;
    for (auto it = usages.rbegin(); it != usages.rend(); ++it) {
      if (it->extended) continue;
      if (it->page == global_.usagePage) break;
      it->page = global_.usagePage;
    }
    return usages;
  }

  bool OnMainItem(const Item& item) {
    if (local_.delimiterOpen) return false;
    bool ok = true;
    switch (item.tag) {
      case kInput: ok = OnReportItem(HidReportType::Input, item.data); break;
      case kOutput: ok = OnReportItem(HidReportType::Output, item.data); break;
      case kFeature: ok = OnReportItem(HidReportType::Feature, item.data); break;
      case kCollection: ok = OnCollection(item.data); break;
      case kEndCollection:
        if (openCollections_.empty()) return false;
        openCollections_.pop_back();
        break;
      default: break;  // reserved main items carry no fields
    }
    local_ = LocalState{};
    return ok;
  }

  bool OnCollection(uint32_t collectionType) {
    if (collectionType > 0xFF) return false;
    if (result_.collections_.size() >= 0xFFFF) return false;
    HidCollection node;
    const std::vector<LocalUsage> usages = ResolvedUsages();
    if (!usages.empty()) {
      node.Usage = usages.front().min;
      node.UsagePage = usages.front().page;
    }
    node.Type = static_cast<uint8_t>(collectionType);
    node.IsTopLevel = openCollections_.empty();
    if (!node.IsTopLevel) node.Parent = openCollections_.back();
    if (node.IsTopLevel && !sawTopLevel_) {
      sawTopLevel_ = true;
      result_.summary_.Usage = node.Usage;
      result_.summary_.UsagePage = node.UsagePage;
    }
    openCollections_.push_back(static_cast<uint16_t>(result_.collections_.size()));
    result_.collections_.push_back(node);
    return true;
  }

  // Places the item's fields after the earlier ones of the same report and
  // makes its buttons and values. Constant items are padding: they take room
  // in the report but make no control.
  bool OnReportItem(HidReportType type, uint32_t flags) {
    const size_t t = static_cast<size_t>(type);
    const uint8_t id = global_.reportId;
    const uint64_t itemBits = static_cast<uint64_t>(global_.reportSize) * global_.reportCount;
    const uint64_t start = reportBits_[t][id];
    if (itemBits > kMaxReportDataBits - start) return false;
    reportBits_[t][id] = start + itemBits;
    reportSeen_[t][id] = true;

    if ((flags & kFlagConstant) != 0 || itemBits == 0) return true;
    const std::vector<LocalUsage> usages = ResolvedUsages();
    if (usages.empty()) return true;

    HidControl base;
    base.ReportId = id;
    base.Flags = flags;
    base.FieldBits = global_.reportSize;
    if (!openCollections_.empty()) {
      base.Collection = openCollections_.back();
      const HidCollection& node = result_.collections_[base.Collection];
      base.CollectionUsage = node.Usage;
      base.CollectionUsagePage = node.UsagePage;
    }

    if ((flags & kFlagVariable) == 0) {
      // An array: every usage can be reported in any of its fields.
      for (const LocalUsage& usage : usages) {
        HidButton button;
        static_cast<HidControl&>(button) = WithUsage(base, usage, usage.max);
        PlaceFields(button, start, 0, global_.reportCount);
        button.IsArray = true;
        result_.buttons_[t].push_back(button);
      }
      return true;
    }

    // Variable fields are shared out one usage each, a range taking as many
    // fields as it has usages; the last usage takes all fields that remain.
    uint32_t field = 0;
    for (size_t i = 0; i < usages.size() && field < global_.reportCount; ++i) {
      const LocalUsage& usage = usages[i];
      const uint32_t remaining = global_.reportCount - field;
      const uint32_t rangeSize = static_cast<uint32_t>(usage.max - usage.min) + 1;
      const bool last = i + 1 == usages.size();
      const uint32_t count = last ? remaining : std::min(rangeSize, remaining);
      const uint16_t usageMax =
          rangeSize > count ? static_cast<uint16_t>(usage.min + count - 1) : usage.max;
      const HidControl control = WithUsage(base, usage, usageMax);
      if (global_.reportSize == 1) {
        HidButton button;
        static_cast<HidControl&>(button) = control;
        PlaceFields(button, start, field, count);
        result_.buttons_[t].push_back(button);
      } else {
        HidValue value;
        static_cast<HidControl&>(value) = control;
        PlaceFields(value, start, field, count);
        value.LogicalMin = global_.logicalMin;
        value.LogicalMax = global_.logicalMax;
        value.PhysicalMin = global_.physicalMin;
        value.PhysicalMax = global_.physicalMax;
        value.Unit = global_.unit;
        value.UnitExponent = global_.unitExponent;
        result_.values_[t].push_back(value);
      }
      field += count;
    }
    return true;
  }

  static HidControl WithUsage(HidControl control, const LocalUsage& usage, uint16_t usageMax) {
    control.UsagePage = usage.page;
    control.IsRange = usage.isRange;
    control.UsageMin = usage.min;
    control.UsageMax = usageMax;
    return control;
  }

  // `itemStart` is the item's first bit after the report-ID byte.
  void PlaceFields(HidControl& control, uint64_t itemStart, uint32_t firstField, uint32_t count) const {
    const uint64_t bit = itemStart + static_cast<uint64_t>(firstField) * global_.reportSize;
    control.StartByte = static_cast<uint16_t>(1 + bit / 8);
    control.StartBit = static_cast<uint8_t>(bit % 8);
    control.FieldCount = count;
  }

  bool Finish() {
    HidDeviceSummary& summary = result_.summary_;
    uint16_t* lengths[kReportTypes] = {&summary.InputReportLength, &summary.OutputReportLength,
                                       &summary.FeatureReportLength};
    for (size_t t = 0; t < kReportTypes; ++t) {
      uint64_t longest = 0;
      for (size_t id = 0; id < kReportIds; ++id) {
        if (!reportSeen_[t][id]) continue;
        const uint64_t length = (reportBits_[t][id] + 7) / 8 + 1;
        result_.reportLengths_[t][id] = static_cast<uint16_t>(length);
        longest = std::max(longest, length);
      }
      *lengths[t] = static_cast<uint16_t>(longest);
      if (result_.buttons_[t].size() > kMaxControlsPerType) return false;
      if (result_.values_[t].size() > kMaxControlsPerType) return false;
    }
    summary.CollectionCount = static_cast<uint16_t>(result_.collections_.size());
    summary.InputButtonCount = Count(result_.buttons_, HidReportType::Input);
    summary.InputValueCount = Count(result_.values_, HidReportType::Input);
    summary.OutputButtonCount = Count(result_.buttons_, HidReportType::Output);
    summary.OutputValueCount = Count(result_.values_, HidReportType::Output);
    summary.FeatureButtonCount = Count(result_.buttons_, HidReportType::Feature);
    summary.FeatureValueCount = Count(result_.values_, HidReportType::Feature);
    return true;
  }

  template <typename Control>
  static uint16_t Count(const std::vector<Control> (&controls)[kReportTypes], HidReportType type) {
    return static_cast<uint16_t>(controls[static_cast<size_t>(type)].size());
  }

  HidReportModel result_;
  GlobalState global_;
  std::vector<GlobalState> globalStack_;
  LocalState local_;
  std::vector<uint16_t> openCollections_;
  bool sawTopLevel_ = false;
  uint64_t reportBits_[kReportTypes][kReportIds] = {};
  bool reportSeen_[kReportTypes][kReportIds] = {};
};

std::optional<HidReportModel> ParseReportDescriptor(std::span<const uint8_t> descriptor) {
  HidDescriptorParser parser;
  return parser.Parse(descriptor);
}

}  // namespace tavrel
