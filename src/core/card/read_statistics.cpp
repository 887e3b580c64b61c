#include "card/read_statistics.h"

#include "diag/format.h"

namespace tavrel {

void ReadStatistics::Count(const SwipeTracks& tracks) {
  ++swipes_;
  if (!tracks.unrecognised.empty()) {
    for (TrackTally& tally : tallies_) ++tally.unrecognised;
    return;
  }
  for (size_t t = 0; t < tallies_.size(); ++t) {
    switch (tracks[t].status) {
      case TrackStatus::Good:
        ++tallies_[t].good;
        break;
      case TrackStatus::Failed:
        ++tallies_[t].failed;
        break;
      case TrackStatus::Absent:
        ++tallies_[t].absent;
        break;
    }
  }
}

void ReadStatistics::Clear() { *this = ReadStatistics(); }

std::array<std::string, 3> ReadStatistics::TrackLines() const {
  std::array<std::string, 3> lines;
  for (size_t t = 0; t < lines.size(); ++t) {
    const TrackTally& tally = tallies_[t];
    lines[t] = FormatText("Track %zu: %d of %d good", t + 1, tally.good, swipes_);
    if (tally.failed > 0) lines[t] += FormatText(", %d failed", tally.failed);
    if (tally.absent > 0) lines[t] += FormatText(", %d absent", tally.absent);
    if (tally.unrecognised > 0) lines[t] += FormatText(", %d unrecognised", tally.unrecognised);
  }
  return lines;
}

std::string ReadStatistics::Line() const {
  if (swipes_ == 0) return "No swipes counted";
  const std::array<std::string, 3> lines = TrackLines();
  return lines[0] + "; " + lines[1] + "; " + lines[2];
}

}  // namespace tavrel
