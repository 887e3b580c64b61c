// A card as the simulated reader sees it when it is swiped: three tracks, each
// read, failed or not read at all, plus what a HID report says about the swipe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

enum class TrackState { NotRead, Read, Failed };

struct SimTrack {
  TrackState state = TrackState::NotRead;
  std::string data;  // the track's characters when it was read

  static SimTrack Text(std::string characters) { return {TrackState::Read, std::move(characters)}; }
  static SimTrack Failure() { return {TrackState::Failed, {}}; }
};

struct SimCard {
  std::array<SimTrack, 3> tracks;  // tracks 1, 2, 3
  uint8_t encodeType = 0;          // HID report: 0 ISO, 1 AAMVA, ... 6 NONE
  uint8_t cardStatus = 1;          // HID report: 0 withdrawn, other values inserted
};

// The console notation of a card: "TRACK1|TRACK2|TRACK3". An empty field (or a
// missing one) is a track not read, a field of exactly "!" a failed track.
// nullopt for more than three fields.
std::optional<SimCard> ParseCardText(std::string_view text);

// The card that the demos swipe (the window's button, tavrelctl monitor
// --simulate): tracks 1, 2 and 3 all read, each decoding without a warning.
SimCard SampleCard();

// A card whose decoding finds fault on every track, to see the verdicts: on
// track 1 an expired date, on track 2 a card number whose check digit does
// not fit and which differs from track 1's, on track 3 (ISO 4909) a check
// digit that does not fit.
SimCard FlawedSampleCard();

}  // namespace tavrel
