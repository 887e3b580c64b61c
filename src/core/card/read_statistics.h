// How reliably a reader reads each track over the swipes of a session: per
// track, how many swipes brought it good, failed or not at all, and how many
// brought bytes in which no track was found (unrecognised, not absent).
#pragma once

#include <array>
#include <string>

#include "card/swipe_tracks.h"

namespace tavrel {

struct TrackTally {
  int good = 0;
  int failed = 0;
  int absent = 0;
  int unrecognised = 0;
};

class ReadStatistics {
 public:
  void Count(const SwipeTracks& tracks);
  void Clear();

  int Swipes() const { return swipes_; }
  // Tracks 1, 2 and 3.
  const std::array<TrackTally, 3>& Tallies() const { return tallies_; }
  // Per track "Track 2: 49 of 50 good", followed by ", 1 failed",
  // ", N absent" and ", N unrecognised" where there are any.
  std::array<std::string, 3> TrackLines() const;
  // The three track lines joined by "; ", or "No swipes counted" before the
  // first swipe.
  std::string Line() const;

 private:
  int swipes_ = 0;
  std::array<TrackTally, 3> tallies_{};
};

}  // namespace tavrel
