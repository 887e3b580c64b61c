// The swipes of a session saved as CSV or JSON. Card and licence numbers are
// masked unless `reveal`.
#pragma once

#include <span>
#include <string>

#include "card/swipe_record.h"

namespace tavrel {

// A header line, then a line per swipe: time, reader, for tracks 1 to 3
// their status, format, text, fields ("pan=...; name=...") and checks
// ("luhn: ok (check digit fits); ..."), and last the bytes in which no track
// was found (each track's status then "unrecognised"), empty when every byte
// fit. Cells are quoted where they need it
// (RFC 4180), unprintable bytes escaped as \xHH; lines end in CR LF.
std::string SessionCsv(std::span<const SwipeRecord> swipes, bool reveal);

// A JSON array of the swipes' objects (SwipeJson), one a line.
std::string SessionJson(std::span<const SwipeRecord> swipes, bool reveal);

}  // namespace tavrel
