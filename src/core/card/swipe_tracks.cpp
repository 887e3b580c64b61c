#include "card/swipe_tracks.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr size_t kNone = std::string_view::npos;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A start or end mark: its bytes up to the first zero, at most four.
std::string MarkText(const uint8_t (&mark)[4]) {
  std::string text;
  for (const uint8_t b : mark) {
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

// What surrounds one track in the serial output.
struct TrackFraming {
  size_t index;         // 0 to 2 for tracks 1 to 3
  std::string opening;  // start mark, then start sentinel
  char startSentinel;   // 0: none
  char endSentinel;     // 0: none
  std::string endMark;
};

std::vector<TrackFraming> FramingsInOrder(const WorkParam& record) {
  std::vector<TrackFraming> framings;
  const uint32_t order = GetOptionField(record, OptionField::TrackOrder);
  for (int slot = 0; slot < 3; ++slot) {
    const uint32_t number = (order >> (2 * slot)) & 3u;
    if (number == 0) continue;
    const size_t t = number - 1;
    TrackFraming f{t, MarkText(record.StartMark[t]), static_cast<char>(record.OutputSS[t]),
                   static_cast<char>(record.OutputES[t]), MarkText(record.EndMark[t])};
    if (f.startSentinel != 0) f.opening.push_back(f.startSentinel);
    framings.push_back(std::move(f));
  }
  return framings;
}

struct Chunk {
  size_t candidate;  // index into the framings
  size_t at;         // where its opening begins
};

// The track that comes next from `pos` on: the earliest opening of a track not
// yet passed, the longest where two begin at the same place (one track's
// opening may begin with another's); bytes ahead of it belong to the next
// track in order when that track has no opening of its own.
std::optional<Chunk> NextChunk(std::string_view body, size_t pos, const std::vector<TrackFraming>& order, size_t next) {
  std::optional<Chunk> best;
  for (size_t k = next; k < order.size(); ++k) {
    if (order[k].opening.empty()) continue;
    const size_t at = body.find(order[k].opening, pos);
    if (at == kNone) continue;
    if (!best || at < best->at ||
        (at == best->at && order[k].opening.size() > order[best->candidate].opening.size())) {
      best = Chunk{k, at};
    }
  }
  if (next < order.size() && order[next].opening.empty() && pos < body.size() && (!best || best->at > pos)) {
    return Chunk{next, pos};
  }
  return best;
}

struct Span {
  size_t end;    // where the data stop
  size_t after;  // where the next track may begin
};

// Where a track whose end sentinel is missing stops: where its end mark meets
// the opening of a later track, or the end of the bytes (before a trailing end
// mark).
Span PartialEnd(std::string_view body, size_t from, const TrackFraming& f, const std::vector<TrackFraming>& order,
                size_t later) {
  std::optional<size_t> boundary;
  for (size_t k = later; k < order.size(); ++k) {
    const std::string meeting = f.endMark + order[k].opening;
    if (meeting.empty()) continue;
    const size_t at = body.find(meeting, from);
    if (at != kNone && (!boundary || at < *boundary)) boundary = at;
  }
  if (boundary) return {*boundary, *boundary + f.endMark.size()};
  const bool endsWithMark = !f.endMark.empty() && body.size() - from >= f.endMark.size() && body.ends_with(f.endMark);
  return {endsWithMark ? body.size() - f.endMark.size() : body.size(), body.size()};
}

// The data of one track from `from` on, and whether its end sentinel was found.
std::pair<Span, bool> TrackEnd(std::string_view body, size_t from, const TrackFraming& f,
                               const std::vector<TrackFraming>& order, size_t later) {
  const Span partial = PartialEnd(body, from, f, order, later);
  if (f.endSentinel != 0) {
    const size_t at = body.find(f.endSentinel, from);
    if (at != kNone && at < partial.end) {
      size_t after = at + 1;
      if (!f.endMark.empty() && body.substr(after).starts_with(f.endMark)) after += f.endMark.size();
      return {{at, after}, true};
    }
  } else if (!f.endMark.empty()) {
    const size_t at = body.find(f.endMark, from);
    if (at != kNone && at < partial.end) return {{at, at + f.endMark.size()}, false};
  }
  return {partial, false};
}

void RemoveFrame(std::string_view& body, const std::string& head, const std::string& tail) {
  if (!head.empty() && body.starts_with(head)) body.remove_prefix(head.size());
  if (!tail.empty() && body.ends_with(tail)) body.remove_suffix(tail.size());
}

// The track number a standard start sentinel stands for, given the tracks
// already found; nullopt when no track is left for it.
std::optional<size_t> StandardTrackIndex(char sentinel, const SwipeTracks& tracks) {
  const auto free = [&](size_t t) { return tracks[t].status == TrackStatus::Absent; };
  const size_t first = sentinel == '%' ? 0 : sentinel == ';' ? 1 : 2;
  if (free(first)) return first;
  if (free(2)) return 2;
  return std::nullopt;
}

// Where a standard-framed track stops in a partial read.
bool EndsPartialTrack(char c, char startSentinel) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || c == '%' || (startSentinel != '%' && (c == ';' || c == '+'));
}

// When no track was found, the swipe's bytes are kept whole as unrecognised,
// unless nothing came but the framing taken off (`body` is what is left).
void KeepUnrecognised(SwipeTracks& tracks, std::string_view body, std::span<const uint8_t> bytes) {
  for (const TrackRead& read : tracks) {
    if (read.status != TrackStatus::Absent) return;
  }
  if (!body.empty()) tracks.unrecognised = AsText(bytes);
}

}  // namespace

const char* TrackStatusName(TrackStatus status) {
  switch (status) {
    case TrackStatus::Good:
      return "good";
    case TrackStatus::Failed:
      return "failed";
    case TrackStatus::Absent:
      break;
  }
  return "absent";
}

SwipeTracks SplitSerialSwipe(std::span<const uint8_t> bytes, const WorkParam& record) {
  std::string_view body = AsText(bytes);
  if (GetOptionField(record, OptionField::StxEtx) != 0) RemoveFrame(body, {kStx}, {kEtx});
  RemoveFrame(body, RecordText(record.Prefix, kPrefixArea, record.PrefixLength),
              RecordText(record.Suffix, kSuffixArea, record.SuffixLength));
  const std::string errorChars = RecordText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength);

  SwipeTracks tracks;
  for (size_t t = 0; t < 3; ++t) {
    tracks[t].startSentinel = static_cast<char>(record.OutputSS[t]);
    tracks[t].endSentinel = static_cast<char>(record.OutputES[t]);
    tracks[t].sentinelsKnown = true;
    const uint8_t bits = record.BitsPerChar[t];
    tracks[t].bitsPerChar = bits >= 5 && bits <= 7 ? bits : 0;
  }

  const std::vector<TrackFraming> order = FramingsInOrder(record);
  size_t pos = 0;
  size_t next = 0;
  while (const auto chunk = NextChunk(body, pos, order, next)) {
    const TrackFraming& f = order[chunk->candidate];
    const size_t from = chunk->at + f.opening.size();
    const auto [span, ended] = TrackEnd(body, from, f, order, chunk->candidate + 1);
    const std::string_view data = body.substr(from, span.end - from);

    TrackRead& read = tracks[f.index];
    read.text.clear();
    if (f.startSentinel != 0) read.text.push_back(f.startSentinel);
    read.text.append(data);
    if (ended) read.text.push_back(f.endSentinel);
    // The reader sends no track it did not read: one sent empty (with no error
    // characters set, a failed track is its sentinels or end mark alone) failed.
    const bool failed = data.empty() || (!errorChars.empty() && data == errorChars);
    read.status = failed ? TrackStatus::Failed : TrackStatus::Good;

    pos = span.after;
    next = chunk->candidate + 1;
  }
  KeepUnrecognised(tracks, body, bytes);
  return tracks;
}

SwipeTracks SplitSerialSwipe(std::span<const uint8_t> bytes) {
  const std::string_view body = AsText(bytes);
  SwipeTracks tracks;
  size_t pos = 0;
  while (true) {
    const size_t start = body.find_first_of("%;+", pos);
    if (start == kNone) break;
    const char sentinel = body[start];
    size_t end = start + 1;
    while (end < body.size() && body[end] != '?' && !EndsPartialTrack(body[end], sentinel)) ++end;
    const bool ended = end < body.size() && body[end] == '?';
    pos = ended ? end + 1 : end;

    const auto index = StandardTrackIndex(sentinel, tracks);
    if (!index) continue;
    TrackRead& read = tracks[*index];
    read.startSentinel = sentinel;
    read.endSentinel = '?';
    read.text = body.substr(start, pos - start);
    const std::string_view data = body.substr(start + 1, end - start - 1);
    read.status = data.empty() || data == "E" ? TrackStatus::Failed : TrackStatus::Good;
  }
  KeepUnrecognised(tracks, body, bytes);
  return tracks;
}

SwipeTracks TracksFromCardData(const CardData& card) {
  SwipeTracks tracks;
  for (size_t t = 0; t < 3; ++t) {
    TrackRead& read = tracks[t];
    if (card.TrackDecodeStatus[t] != 0) {
      read.status = TrackStatus::Failed;
      continue;
    }
    const auto* data = reinterpret_cast<const char*>(card.TrackData[t]);
    size_t length = 0;
    while (length < kTrackDataCapacity && data[length] != 0) ++length;
    read.text.assign(data, length);
    read.status = length == 0 ? TrackStatus::Absent : TrackStatus::Good;
  }
  return tracks;
}

}  // namespace tavrel
