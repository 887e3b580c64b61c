// A configuration file of arbitrary bytes, loaded by the loader from a file
// (kept in memory), then turned into everything the configuration page shows
// (start and end marks, texts, list indexes, decoded sentinels) and into the
// serial bytes the simulated reader sends for a swipe under that record. Bytes past the
// 124th, which the loader ignores, give the swiped card in the console
// notation "TRACK1|TRACK2|TRACK3".
//
// Checks that the record is the file's first 124 bytes or, for a shorter file,
// the default record; that every value shown lies in its table's range and
// every text in its area; and that the swipe is no longer than its parts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/swipe_text.h"
#include "diag/log.h"
#include "settings/config_file.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "sim/reader_model.h"
#include "sim/sim_card.h"

using namespace tavrel;

namespace {

// The file lives in memory; the loader opens it by its path like any other.
int fileDescriptor = -1;
std::string filePath;
// The loader's entries are made in full and then lost: nothing piles up on disk.
const DiagnosticLog lostLog("/nonexistent-tavrel-fuzz/");

void Prepare() {
  fileDescriptor = memfd_create("tavrel-fuzz.cfg", MFD_CLOEXEC);
  if (fileDescriptor < 0) std::abort();
  filePath = "/proc/self/fd/" + std::to_string(fileDescriptor);
}

void WriteInput(const uint8_t* data, size_t size) {
  if (ftruncate(fileDescriptor, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fileDescriptor, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

void CheckText(const uint8_t* area, size_t areaSize, uint8_t length) {
  if (RecordText(area, areaSize, length).size() > areaSize) __builtin_trap();
}

// What the configuration page reads out of the record to show it.
void ShowLikeThePage(const WorkParam& record) {
  for (int track = 0; track < 3; ++track) {
    const StartMarkInfo start = FindStartMark(track, record);
    if (start.keyIndex < -1 || start.keyIndex >= static_cast<int>(KeyNames.size())) __builtin_trap();
    if (start.text.size() > 4) __builtin_trap();
    const int end = FindEndMark(track, record);
    if (end < -2 || end >= static_cast<int>(EndMarkNames.size())) __builtin_trap();
    DecodeSentinel(record.BitsPerChar[track], record.SomCode[track]);
    DecodeSentinel(record.BitsPerChar[track], record.EomCode[track]);
  }
  CheckText(record.Prefix, kPrefixArea, record.PrefixLength);
  CheckText(record.Suffix, kSuffixArea, record.SuffixLength);
  CheckText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength);

  const uint32_t order = GetOptionField(record, OptionField::TrackOrder);
  const int orderIndex = TrackOrderIndex(order & 3u, (order >> 2) & 3u, (order >> 4) & 3u);
  if (orderIndex < -1 || orderIndex >= static_cast<int>(TrackOrderList.size())) __builtin_trap();
  const int decodeType = DecodeTypeIndex(record);
  if (decodeType < -1 || decodeType >= static_cast<int>(DecodeTypeNames.size()) || decodeType == kDecodeTypeUser) {
    __builtin_trap();
  }
}

// The swipe as the simulated reader formats it under the record: never longer
// than STX, prefix, per track slot start mark, sentinels, data or error
// characters and end mark, suffix and ETX.
void SwipeWithRecord(const WorkParam& record, const SimCard& card) {
  static ReaderModel model;
  model.SetRecord(record);
  const std::vector<uint8_t> bytes = model.SwipeBytes(card);
  // A track order of the file's own may name one track in all three slots.
  size_t longestTrack = kErrorCharArea;
  for (const SimTrack& track : card.tracks) longestTrack = std::max(longestTrack, track.data.size());
  const size_t longest = 1 + kPrefixArea + 3 * (4 + 1 + longestTrack + 1 + 4) + kSuffixArea + 1;
  if (bytes.size() > longest) __builtin_trap();
  SwipeAsText(bytes);
  SwipeAsHex(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Prepare(), true);
  (void)ready;

  WriteInput(data, size);
  WorkParam record;
  const int count = LoadWorkParamFile(filePath, record, lostLog);
  if (count != static_cast<int>(std::min(size, kWorkParamSize))) __builtin_trap();
  if (size >= kWorkParamSize) {
    if (std::memcmp(&record, data, kWorkParamSize) != 0) __builtin_trap();
  } else {
    const WorkParam defaults = DefaultWorkParam();
    if (std::memcmp(&record, &defaults, kWorkParamSize) != 0) __builtin_trap();
  }

  ShowLikeThePage(record);

  SimCard card;
  card.tracks[0] = SimTrack::Text("B4111111111111111^CARDHOLDER/TEST^2512101");
  card.tracks[1] = SimTrack::Text("4111111111111111=2512101");
  card.tracks[2] = SimTrack::Failure();
  if (size > kWorkParamSize) {
    const std::string_view text(reinterpret_cast<const char*>(data + kWorkParamSize), size - kWorkParamSize);
    if (const std::optional<SimCard> parsed = ParseCardText(text)) card = *parsed;
  }
  SwipeWithRecord(record, card);
  return 0;
}
