#include "ctl/swipe_view.h"

#include <cstdio>
#include <ctime>

#include "card/calendar_date.h"
#include "card/swipe_json.h"
#include "card/swipe_record.h"
#include "card/swipe_render.h"
#include "card/swipe_text.h"
#include "card/track_decoder.h"
#include "diag/text_escape.h"

namespace tavrel {

namespace {

using Clock = std::chrono::system_clock;

// Local time to the millisecond: "2025-01-31 13:00:00.000".
std::string TimeStamp(Clock::time_point now) {
  const std::time_t seconds = Clock::to_time_t(now);
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds));
  return text;
}

// "STAMP LABEL: first line", the rest indented. Blank lines are dropped; with
// `escape`, anything unprintable left in a line is escaped.
void ShowLines(ReaderRun& run, Clock::time_point now, const std::string& view, bool escape) {
  std::string shown = TimeStamp(now) + " " + EscapeBytes(run.Target().label) + ":";
  bool first = true;
  size_t start = 0;
  while (start <= view.size()) {
    size_t end = view.find('\n', start);
    if (end == std::string::npos) end = view.size();
    std::string line = view.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      shown += (first ? " " : "\n  ") + (escape ? EscapeBytes(line) : line);
      first = false;
    }
    start = end + 1;
  }
  run.Show(shown + "\n");
}

std::string StatisticsJson(const std::string& reader, const ReadStatistics& statistics) {
  std::string tracks;
  for (size_t t = 0; t < statistics.Tallies().size(); ++t) {
    const TrackTally& tally = statistics.Tallies()[t];
    if (!tracks.empty()) tracks += ",";
    tracks += "{\"track\":" + std::to_string(t + 1) + ",\"good\":" + std::to_string(tally.good) +
              ",\"failed\":" + std::to_string(tally.failed) + ",\"absent\":" + std::to_string(tally.absent) +
              ",\"unrecognised\":" + std::to_string(tally.unrecognised) + "}";
  }
  return "{\"reader\":" + JsonString(reader) + ",\"swipes\":" + std::to_string(statistics.Swipes()) +
         ",\"tracks\":[" + tracks + "]}\n";
}

}  // namespace

void SwipeView::Prepare(ReaderRun& run) const {
  ReaderConnection& link = run.Link();
  if (!FindsTracks() || link.Link() != LinkKind::Serial) return;
  const RecordRead read = link.ReadWorkParam();
  if (read.Record) return;
  run.Note("note: the reader's settings could not be read (" + DescribeExchangeCode(read.Code) +
           "); its swipes are split by the standard sentinels");
}

void SwipeView::ShowSerial(ReaderRun& run, std::span<const uint8_t> bytes) {
  SwipeTracks tracks;
  if (FindsTracks()) {
    const std::optional<WorkParam>& record = run.Link().KnownRecord();
    tracks = record ? SplitSerialSwipe(bytes, *record) : SplitSerialSwipe(bytes);
  }
  // Every byte the reader sent, as --hex and --json show them.
  Show(run, line_.hex ? SwipeAsHex(bytes) : SwipeAsText(bytes, ZeroByte::Shown), true, tracks);
}

void SwipeView::ShowHid(ReaderRun& run, const CardData& card) {
  // Escaped track by track: a line break among a track's bytes stays in its line.
  Show(run, HidCardSummary(card, TrackBytes::Escaped), false,
       FindsTracks() ? TracksFromCardData(card) : SwipeTracks{});
}

void SwipeView::Show(ReaderRun& run, const std::string& raw, bool escape, const SwipeTracks& tracks) {
  const Clock::time_point now = Clock::now();
  ++shown_;
  if (line_.stats) statistics_.Count(tracks);
  if (!line_.decode && !line_.json) {
    ShowLines(run, now, raw, escape);
    return;
  }
  const SwipeRecord record{now, run.Target().label, DecodeSwipe(tracks, LocalDate(now))};
  if (line_.json) {
    run.Show(SwipeJson(record, line_.reveal) + "\n");
  } else {
    // The raw view would show card numbers whole: the decoded one alone,
    // whose text lines carry the tracks masked unless revealed.
    ShowLines(run, now, "swipe " + std::to_string(shown_) + "\n" + DecodedSwipeText(record.swipe, line_.reveal),
              false);
  }
}

void SwipeView::Finish(ReaderRun& run) const {
  if (!line_.stats) return;
  if (line_.json) {
    run.Show(StatisticsJson(run.Target().label, statistics_));
  } else if (statistics_.Swipes() == 0) {
    run.Result(statistics_.Line());
  } else {
    for (const std::string& text : statistics_.TrackLines()) run.Result(text);
  }
}

}  // namespace tavrel
