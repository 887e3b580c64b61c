#include "sim/sim_hid_report.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace tavrel {

namespace {

void Add(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

void AddUsage(std::vector<uint8_t>& out, uint8_t usage) { Add(out, {0x09, usage}); }

// Report Count with a 16-bit value, so that any feature report length fits.
void AddReportCount(std::vector<uint8_t>& out, size_t count) {
  Add(out, {0x96, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)});
}

constexpr uint8_t kMainFeatureVariable = 0xB1;  // followed by 0x02: Data, Variable, Absolute
constexpr uint8_t kMainInputVariable = 0x81;
constexpr uint8_t kCardValueUsages[9] = {0x41, 0x38, 0x39, 0x20, 0x21, 0x22, 0x28, 0x29, 0x2A};

}  // namespace

std::vector<uint8_t> ReaderReportDescriptor(const ReaderDescriptorOptions& options) {
  const size_t featureLength = std::min<size_t>(options.featureReportLength, 0xFFFF);
  std::vector<uint8_t> d;
  Add(d, {0x06, 0x00, 0xFF});  // Usage Page (vendor 0xFF00)
  AddUsage(d, 0x01);
  Add(d, {0xA1, 0x01});  // Collection (Application)

  // Feature report: eight 1-bit buttons, then 8-bit values filling the rest.
  if (featureLength >= 2) {
    Add(d, {0x85, options.featureReportId});
    AddUsage(d, 0x02);
    Add(d, {0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, kMainFeatureVariable, 0x02});
  }
  if (featureLength > 2) {
    AddUsage(d, 0x03);
    Add(d, {0x26, 0xFF, 0x00, 0x75, 0x08});
    AddReportCount(d, featureLength - 2);
    Add(d, {kMainFeatureVariable, 0x02});
  }

  // Card input report: nine 8-bit values, then three 8-bit value arrays.
  Add(d, {0x85, kCardReportId, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});
  for (const uint8_t usage : kCardValueUsages) AddUsage(d, usage);
  Add(d, {0x95, 0x09, kMainInputVariable, 0x02});
  for (uint8_t usage = 0x30; usage <= 0x32; ++usage) {
    const bool leftOut = usage == kUsageTrack2Data && !options.withTrack2Data;
    AddUsage(d, leftOut ? kUsageUnassigned : usage);
    Add(d, {0x95, static_cast<uint8_t>(kTrackDataElements), kMainInputVariable, 0x02});
  }

  Add(d, {0xC0});  // End Collection
  return d;
}

std::vector<uint8_t> BuildCardReport(const SimCard& card, uint8_t sequence) {
  std::vector<uint8_t> report(kCardReportLength, 0);
  report[0] = kCardReportId;
  report[1] = sequence;
  report[2] = card.encodeType;
  report[3] = card.cardStatus;
  for (size_t t = 0; t < 3; ++t) {
    const SimTrack& track = card.tracks[t];
    report[4 + t] = track.state == TrackState::Failed ? 1 : 0;
    if (track.state != TrackState::Read) continue;
    const size_t length = std::min(track.data.size(), kTrackDataElements);
    report[7 + t] = static_cast<uint8_t>(length);
    std::memcpy(&report[kCardTrackDataOffset + t * kTrackDataElements], track.data.data(), length);
  }
  return report;
}

std::vector<uint8_t> KeyboardReportDescriptor() {
  return {
      0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                          // Generic Desktop, Keyboard, Application
      0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,  // modifier keys
      0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                          //
      0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                          // reserved byte
      0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05,  // LEDs
      0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01,              //
      0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,              // key array
      0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,              //
      0xC0,
  };
}

}  // namespace tavrel
