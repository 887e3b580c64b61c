// How `monitor` shows the swipes of one reader: as the reader sent them (text
// or hex) after a time stamp, decoded field by field with verdicts, or as one
// JSON object a line; and, with --stats, how well each track was read, once
// the reader is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "card/card_data.h"
#include "card/read_statistics.h"
#include "card/swipe_tracks.h"
#include "ctl/command_line.h"
#include "ctl/reader_loop.h"

namespace tavrel {

class SwipeView {
 public:
  explicit SwipeView(const CommandLine& line) : line_(line) {}

  // Whether the tracks of each swipe are wanted: decoded, JSON or counted.
  bool FindsTracks() const { return line_.decode || line_.json || line_.stats; }

  // Called whenever the reader has been opened: a serial reader's settings are
  // read, so that its swipes are split by its own prefix, suffix, marks and
  // sentinels. When they cannot be read, a note says so and the standard
  // sentinels are used.
  void Prepare(ReaderRun& run) const;

  void ShowSerial(ReaderRun& run, std::span<const uint8_t> bytes);
  void ShowHid(ReaderRun& run, const CardData& card);

  // The statistics, with --stats: "LABEL: Track N: G of S good..." per track,
  // or with --json one line {"reader":..,"swipes":S,"tracks":[{"track":N,
  // "good":G,"failed":F,"absent":A,"unrecognised":U},...]}.
  void Finish(ReaderRun& run) const;

 private:
  // `raw` is the view as sent; `escape`: escape what it holds unprintable.
  void Show(ReaderRun& run, const std::string& raw, bool escape, const SwipeTracks& tracks);

  const CommandLine& line_;
  ReadStatistics statistics_;
  unsigned shown_ = 0;
};

}  // namespace tavrel
