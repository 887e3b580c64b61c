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

// Finds the element count of each track-data usage into `caps`; true when all
// three were found. On failure `message` says which track's usage was missing.
[[nodiscard]] bool LookupTrackCaps(const HidPreparsedData* descriptor, TrackCaps& caps, std::string& message);

// Reads the card's twelve usages from one input report (byte 0 the report ID,
// at most the descriptor's input report length is looked at) into `card`; true
// when all of them were read. Stops at the first that cannot be read, with
// `message` naming it; track bytes beyond a track's declared count keep what
// `card` held.
[[nodiscard]] bool ParseCardReport(const HidPreparsedData* descriptor, const TrackCaps& caps, std::span<const uint8_t> report,
                     CardData& card, std::string& message);

}  // namespace tavrel
