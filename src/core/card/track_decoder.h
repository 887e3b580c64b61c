// Decodes the tracks of one swipe: each track's format (ISO/IEC 7813 track 1
// format B and track 2, ISO 4909 track 3, the AAMVA driver licence tracks, or
// raw), its fields, and checks with a verdict and a short reason each: length,
// character set, end sentinel, the format's structure, Luhn, expiry, service
// code, tracks 1 and 2 agreeing, a track the reader reported as failed.
// Card and licence numbers are masked for showing, the ID number on a
// licence's track 3 as a licence number; a track whose layout names no number,
// and bytes in which no track was found, have every run of digits long enough
// for a card number masked.
// Field values are the track's characters (names keep their '/' or '$'
// separators), dates written YYYY-MM or YYYY-MM-DD.
// Pure: `today` alone decides which cards have expired.
#pragma once

#include "card/calendar_date.h"
#include "card/decoded_swipe.h"
#include "card/swipe_tracks.h"

namespace tavrel {

DecodedSwipe DecodeSwipe(const SwipeTracks& tracks, const CalendarDate& today);

}  // namespace tavrel
