// The simulated reader's HID reports: its report descriptor and the card input
// report. All fields lie on the vendor usage page 0xFF00.
//
// Feature report (ID 1 by default), `featureReportLength` bytes with its ID
// (none at all when that is below 2):
//   one byte of eight 1-bit buttons (usage 0x02), then featureReportLength - 2
//   8-bit values (usage 0x03). The link ignores the fields and carries frame
//   bytes from byte 1 on.
// Card input report (ID 2), 394 bytes with its ID, each field 8 bits:
//   1 sequence counter (0x41), 2 encoding type (0x38), 3 card status (0x39),
//   4-6 decode status of tracks 1-3 (0x20-0x22), 7-9 lengths (0x28-0x2A),
//   10 / 138 / 266 the 128-element track data arrays (0x30-0x32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_card.h"

namespace tavrel {

inline constexpr uint16_t kUsagePageVendor = 0xFF00;
inline constexpr uint8_t kFeatureReportId = 1;
inline constexpr uint8_t kCardReportId = 2;
inline constexpr size_t kTrackDataElements = 128;
inline constexpr size_t kCardReportLength = 1 + 9 + 3 * kTrackDataElements;
inline constexpr size_t kCardTrackDataOffset = 10;
inline constexpr uint8_t kUsageTrack2Data = 0x31;
inline constexpr uint8_t kUsageUnassigned = 0x3F;  // stands in for a usage left out

struct ReaderDescriptorOptions {
  size_t featureReportLength = 257;  // report ID included; below 2: no feature report at all
  uint8_t featureReportId = kFeatureReportId;
  bool withTrack2Data = true;  // false: the track 2 data array carries another usage
};

std::vector<uint8_t> ReaderReportDescriptor(const ReaderDescriptorOptions& options);

// The card input report: a read track has decode status 0, its length and its
// characters (at most 128); a failed track status 1 and no characters; a track
// not read status 0 and no characters.
std::vector<uint8_t> BuildCardReport(const SimCard& card, uint8_t sequence);

// A boot keyboard's descriptor, for an interface that is not the reader.
std::vector<uint8_t> KeyboardReportDescriptor();

}  // namespace tavrel
