// Reading a swiped card out of a USB-HID reader's input report. The fields are
// found through the device's parsed report descriptor by their usages on the
// vendor page, not at fixed offsets. Pure functions: the link only moves the
// reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "card/card_data.h"
#include "link/hid_descriptor.h"

namespace tavrel {

// The element count of each track-data usage.
struct TrackCaps {
  uint16_t TrackDataSize[3] = {};
};

// How finding or reading the card's usages went.
struct CardReportResult {
  // The usage that could not be found or read, in the words shown for it;
  // empty when all were.
  std::string Failure;

  bool Ok() const { return Failure.empty(); }
};

// Finds the element count of each track-data usage into `caps`; on failure it
// says which track's usage was missing. `descriptor` is null without a device.
[[nodiscard]] CardReportResult LookupTrackCaps(const HidReportModel* descriptor, TrackCaps& caps);

// Reads the card's twelve usages from one input report (byte 0 the report ID,
// at most the descriptor's input report length is looked at) into `card`.
// Stops at the first that cannot be read, naming it; track bytes beyond a
// track's declared count keep what `card` held.
[[nodiscard]] CardReportResult ParseCardReport(const HidReportModel* descriptor, const TrackCaps& caps,
                                               std::span<const uint8_t> report, CardData& card);

}  // namespace tavrel
