// Building swipes for the card tests and writing decoded tracks compactly.
#pragma once

#include <string>

#include "card/decoded_swipe.h"
#include "card/swipe_tracks.h"

namespace tavrel {

// Tracks in the simulator's notation: an empty text is a track not read, "!"
// a failed one; any other text was read as it stands, sentinels included.
inline SwipeTracks TracksOf(const std::string& t1, const std::string& t2 = {}, const std::string& t3 = {}) {
  SwipeTracks tracks;
  const std::string* texts[3] = {&t1, &t2, &t3};
  for (size_t t = 0; t < 3; ++t) {
    if (*texts[t] == "!") {
      tracks[t].status = TrackStatus::Failed;
    } else if (!texts[t]->empty()) {
      tracks[t].status = TrackStatus::Good;
      tracks[t].text = *texts[t];
    }
  }
  return tracks;
}

// "pan=4111111111111111|name=DOE/JOHN", in field order; whole values.
inline std::string FieldsOf(const DecodedTrack& track) {
  std::string text;
  for (const TrackField& field : track.fields) text += (text.empty() ? "" : "|") + field.name + "=" + field.value;
  return text;
}

// "length:ok luhn:warning", in check order.
inline std::string VerdictsOf(const DecodedTrack& track) {
  std::string text;
  for (const TrackCheck& check : track.checks) {
    text += (text.empty() ? "" : " ") + check.name + ":" + VerdictName(check.verdict);
  }
  return text;
}

// The text of the named check, or "(none)".
inline std::string CheckText(const DecodedTrack& track, const std::string& name) {
  for (const TrackCheck& check : track.checks) {
    if (check.name == name) return check.text;
  }
  return "(none)";
}

}  // namespace tavrel
