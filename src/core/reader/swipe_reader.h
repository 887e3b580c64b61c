// Taking swipes from an open reader: the one way both front ends do it. Over
// a serial port a swipe is the burst of bytes the reader sends, taken once
// its count has stopped growing (the reply to a command whose wait ran out,
// come late as a burst of its own, is logged and no swipe); over USB-HID it
// is one input report, read into the reader's card. A reader that has gone
// away is told as such, never as a look that found nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "card/card_data.h"
#include "reader/reader_connection.h"
#include "reader/swipe_source.h"

namespace tavrel {

enum class SwipeLook {
  Nothing,     // no swipe has come (or its bytes are still arriving)
  Serial,      // serial bytes: TakenSwipe::Bytes
  Card,        // a HID card report, read: TakenSwipe::Card
  Unreadable,  // a HID report came that could not be read: TakenSwipe::Why
  Gone,        // the reader's device has gone away: TakenSwipe::Why
};

struct TakenSwipe {
  SwipeLook Look = SwipeLook::Nothing;
  std::vector<uint8_t> Bytes;
  std::string Why;
  CardData Card{};
};

class SwipeReader {
 public:
  // At most this many serial bytes make one swipe; the rest are discarded.
  static constexpr size_t kMaxSwipeBytes = 1024;
  // Serial bytes are taken only once their count has stayed the same this long.
  static constexpr unsigned kSettleMs = 50;

  // Blocks the caller for that many milliseconds.
  using SettleWait = std::function<void(unsigned milliseconds)>;

  // Swipes of `connection`'s open link; `settle` is the wait for a serial
  // burst to end and the pause between looks at a HID reader (empty: a real
  // sleep).
  explicit SwipeReader(ReaderConnection& connection, SettleWait settle = {});

  // One look at the open link: takes at most one swipe. Blocks only for the
  // settle wait of serial bytes. Nothing while no link is open, Gone while
  // the reader is lost (an exchange found it gone and closed its link).
  TakenSwipe Take();
  // Waits up to `timeoutMs` for serial input, or pauses `timeoutMs` on
  // USB-HID, before the next look. False when the serial port has gone away.
  // The wait is the swipe taker's own and takes no turn, so that requests of
  // other threads go on meanwhile: the connection is closed or reopened only
  // by the thread that waits.
  bool Wait(int timeoutMs);
  // Why the open (or lost) serial port counts as gone ("/dev/ttyUSB0 has gone away").
  std::string SerialGone();

 private:
  TakenSwipe TakeSerial(SerialPort& port);
  TakenSwipe TakeHid(UsbHidLink& hid);

  SwipeSource& source_;
  SettleWait settle_;
  std::vector<uint8_t> report_;
};

}  // namespace tavrel
