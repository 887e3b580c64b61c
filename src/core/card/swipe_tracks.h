// The three tracks of one swipe as the reader delivered them, found in the
// serial bytes of a swipe or taken from a HID card report. Pure functions:
// every byte is untrusted and nothing is read beyond what is given.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "card/card_data.h"
#include "settings/work_param.h"

namespace tavrel {

enum class TrackStatus { Absent, Good, Failed };

// "absent", "good", "failed".
const char* TrackStatusName(TrackStatus status);

struct TrackRead {
  TrackStatus status = TrackStatus::Absent;
  // The track's characters as the reader sent them, its start and end
  // sentinel included where it sends them; the error characters of a failed
  // track; empty for an absent track.
  std::string text;
  // The characters the reader sends before and after this track's data. 0
  // means none when `sentinelsKnown`, and otherwise not known, in which case
  // the standard sentinels are recognised.
  char startSentinel = 0;
  char endSentinel = 0;
  // Set when the two above are the reader's own settings.
  bool sentinelsKnown = false;
  // The reader's bits per character on this track, parity included (5, 6 or
  // 7); 0 when not known.
  uint8_t bitsPerChar = 0;
};

// Tracks 1, 2 and 3 of one swipe, and what came when none of them was found.
struct SwipeTracks {
  std::array<TrackRead, 3> tracks;  // tracks 1, 2, 3
  // The bytes of a swipe in which no track was found (a reader whose
  // sentinels are not the ones looked for, say), as they came: shown and
  // counted as unrecognised rather than lost. Empty otherwise.
  std::string unrecognised;

  TrackRead& operator[](size_t t) { return tracks[t]; }
  const TrackRead& operator[](size_t t) const { return tracks[t]; }
  auto begin() const { return tracks.begin(); }
  auto end() const { return tracks.end(); }
};

// Finds the tracks in the serial bytes of one swipe sent by a reader with this
// record: STX/ETX, prefix and suffix removed; each track sent in TrackOrder,
// recognised by its start mark and start sentinel, ended by its end sentinel
// (or, in a partial read, by its end mark or the next track); a track whose
// data are the record's error characters, or empty, failed. Tracks the bytes
// do not hold are absent; when they hold none and anything is left besides
// STX/ETX, prefix and suffix, the bytes are unrecognised.
SwipeTracks SplitSerialSwipe(std::span<const uint8_t> bytes, const WorkParam& record);

// The same without a record: the tracks are found by the standard sentinels,
// '%' (track 1, or track 3 after track 2), ';' (track 2, or track 3 after track
// 2) and '+' (track 3), each ended by '?' or, in a partial read, by a control
// character or another start sentinel. The customary error form "E" between
// the sentinels is a failed track. Anything else (prefix, suffix, marks) is
// passed over; bytes in which no track is found are unrecognised.
SwipeTracks SplitSerialSwipe(std::span<const uint8_t> bytes);

// The tracks of a HID card report: a track with a decode status other than 0
// failed; otherwise its data up to the first zero byte, absent when empty.
SwipeTracks TracksFromCardData(const CardData& card);

}  // namespace tavrel
