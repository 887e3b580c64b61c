// The card decoder on arbitrary swipes. The first byte chooses where the
// tracks come from: 0 serial bytes split by the standard sentinels, 1 serial
// bytes split by a reader record (the next 124 bytes; the default record when
// fewer follow), 2 a HID card record (the bytes laid over a zeroed CardData).
// The rest is the swipe. Each swipe is decoded, counted and rendered every way,
// masked and revealed.
//
// Checks that no track holds more characters than the swipe brought, that
// masking keeps every length and hides part of every card and licence number,
// that the statistics add up, that the text view is printable, that the CSV
// export is one header and one line, and that the JSON forms always parse.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "card/read_statistics.h"
#include "card/session_export.h"
#include "card/swipe_json.h"
#include "card/swipe_render.h"
#include "card/track_decoder.h"
#include "settings/work_param.h"
#include "tests/ctl/json_reader.h"

using namespace tavrel;

namespace {

constexpr CalendarDate kToday{2025, 6, 15};

SwipeTracks TracksOf(std::span<const uint8_t> input, size_t& swipeSize) {
  const uint8_t source = input.empty() ? 0 : input[0] % 3;
  std::span<const uint8_t> rest = input.empty() ? input : input.subspan(1);
  if (source == 2) {
    CardData card{};
    std::memcpy(&card, rest.data(), std::min(rest.size(), sizeof card));
    swipeSize = 3 * kTrackDataCapacity;
    return TracksFromCardData(card);
  }
  swipeSize = rest.size();
  if (source == 0) return SplitSerialSwipe(rest);
  WorkParam record = DefaultWorkParam();
  if (rest.size() >= kWorkParamSize) {
    std::memcpy(&record, rest.data(), kWorkParamSize);
    rest = rest.subspan(kWorkParamSize);
    swipeSize = rest.size();
  }
  return SplitSerialSwipe(rest, record);
}

void CheckMasking(const DecodedTrack& track) {
  if (track.maskedText.size() != track.text.size()) __builtin_trap();
  for (const TrackField& field : track.fields) {
    if (field.masked.size() != field.value.size()) __builtin_trap();
    const bool secret = field.name == "pan" || field.name == "licence";
    if (secret && !field.value.empty() && field.masked == field.value) __builtin_trap();
  }
}

void CheckRenderings(const SwipeRecord& record) {
  const std::span<const SwipeRecord> session(&record, 1);
  for (const bool reveal : {false, true}) {
    for (const char c : DecodedSwipeText(record.swipe, reveal)) {
      if ((c < 0x20 || c > 0x7E) && c != '\n') __builtin_trap();
    }
    if (!JsonReader::Parse(SwipeJson(record, reveal))) __builtin_trap();
    const std::string csv = SessionCsv(session, reveal);
    const size_t firstEnd = csv.find("\r\n");
    if (firstEnd == std::string::npos || !csv.ends_with("\r\n")) __builtin_trap();
    if (csv.find_first_of("\r\n", firstEnd + 2) != csv.size() - 2) __builtin_trap();
  }
  if (!JsonReader::Parse(SessionJson(session, false))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t swipeSize = 0;
  const SwipeTracks tracks = TracksOf({data, size}, swipeSize);
  size_t characters = 0;
  for (const TrackRead& read : tracks) characters += read.text.size();
  if (characters > swipeSize || tracks.unrecognised.size() > swipeSize) __builtin_trap();
  if (!tracks.unrecognised.empty() && characters > 0) __builtin_trap();

  const SwipeRecord record{{}, "fuzz", DecodeSwipe(tracks, kToday)};
  for (const DecodedTrack& track : record.swipe.tracks) CheckMasking(track);
  const std::optional<UnrecognisedBytes>& unrecognised = record.swipe.unrecognised;
  if (unrecognised && unrecognised->maskedText.size() != unrecognised->text.size()) __builtin_trap();
  CheckRenderings(record);

  ReadStatistics statistics;
  statistics.Count(tracks);
  statistics.Count(tracks);
  for (const TrackTally& tally : statistics.Tallies()) {
    if (tally.good + tally.failed + tally.absent + tally.unrecognised != statistics.Swipes()) __builtin_trap();
  }
  return 0;
}
