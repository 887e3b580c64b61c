// ParseCardReport on arbitrary input reports, with the simulated reader's parsed
// report descriptor and the track-data sizes found by LookupTrackCaps. Each report
// is a heap copy of exactly the input, so a read past it is caught.
//
// Checks that a report is read exactly when it is long enough and carries the
// card report's ID, that every field then holds the byte at its place in the
// simulated reader's layout, that a refused report leaves the card as it was,
// and that the card's summary can always be shown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "card/swipe_text.h"
#include "card/card_report.h"
#include "sim/sim_hid_report.h"

using namespace tavrel;

namespace {

struct SimulatedReader {
  std::optional<HidReportModel> descriptor;
  TrackCaps caps;
  CardData card{};
};

SimulatedReader& Reader() {
  static SimulatedReader reader = [] {
    SimulatedReader made;
    made.descriptor = ParseReportDescriptor(ReaderReportDescriptor({}));
    if (!made.descriptor || !LookupTrackCaps(&*made.descriptor, made.caps).Ok()) std::abort();
    return made;
  }();
  return reader;
}

bool HoldsReport(const CardData& card, const std::vector<uint8_t>& report) {
  const uint32_t values[] = {card.SequenceCounter,      card.CardEncodeType,       card.CardStatus,
                             card.TrackDecodeStatus[0], card.TrackDecodeStatus[1], card.TrackDecodeStatus[2],
                             card.TrackLength[0],       card.TrackLength[1],       card.TrackLength[2]};
  for (size_t i = 0; i < 9; ++i) {
    if (values[i] != report[1 + i]) return false;
  }
  for (size_t t = 0; t < 3; ++t) {
    if (std::memcmp(card.TrackData[t], &report[kCardTrackDataOffset + t * kTrackDataElements], kTrackDataElements) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SimulatedReader& reader = Reader();
  const std::vector<uint8_t> report(data, data + size);
  const CardData before = reader.card;
  const CardReportResult result = ParseCardReport(&*reader.descriptor, reader.caps, report, reader.card);
  const bool parsed = result.Ok();
  const bool cardReport = size >= kCardReportLength && data[0] == kCardReportId;
  if (parsed != cardReport) __builtin_trap();
  if (parsed && !HoldsReport(reader.card, report)) __builtin_trap();
  if (!parsed) {
    if (result.Failure != "HidP_GetUsageValue Failed on UID_SEQUENCE_COUNTER") __builtin_trap();
    if (std::memcmp(&before, &reader.card, sizeof before) != 0) __builtin_trap();
  }
  const std::string summary = HidCardSummary(reader.card);
  if (summary.size() > 1024) __builtin_trap();
  return 0;
}
