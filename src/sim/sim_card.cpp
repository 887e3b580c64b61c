#include "sim/sim_card.h"

namespace tavrel {

std::optional<SimCard> ParseCardText(std::string_view text) {
  SimCard card;
  size_t track = 0;
  while (true) {
    const size_t bar = text.find('|');
    const std::string_view field = text.substr(0, bar);
    if (track == card.tracks.size()) return std::nullopt;
    if (field == "!") {
      card.tracks[track] = SimTrack::Failure();
    } else if (!field.empty()) {
      card.tracks[track] = SimTrack::Text(std::string(field));
    }
    ++track;
    if (bar == std::string_view::npos) return card;
    text.remove_prefix(bar + 1);
  }
}

SimCard SampleCard() {
  SimCard card;
  card.tracks[0] = SimTrack::Text("B4111111111111111^TAVREL/DEMO^29121010000000000000");
  card.tracks[1] = SimTrack::Text("4111111111111111=29121010000000000000");
  card.tracks[2] = SimTrack::Text("014111111111111111=1234567890");
  return card;
}

SimCard FlawedSampleCard() {
  SimCard card;
  card.tracks[0] = SimTrack::Text("B4111111111111111^TAVREL/DEMO^19121010000000000000");
  card.tracks[1] = SimTrack::Text("4111111111111112=29121010000000000000");
  card.tracks[2] = SimTrack::Text("011234567890123456789=1234567890");
  return card;
}

}  // namespace tavrel
