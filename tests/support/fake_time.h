// Time that passes only when a wait pauses: the clock and the sleeper of an
// exchange, and the clock of a simulated HID reader, all on one count of
// milliseconds. A wait of seconds then takes no real time, and a reader's
// answer comes exactly when the script says.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "protocol/exchange_control.h"
#include "reader/reader_context.h"

namespace tavrel {

class FakeTime {
 public:
  uint32_t Now() const { return now_; }
  void Pass(uint32_t milliseconds) { now_ += milliseconds; }

  // Puts the exchange's clock and sleeper on this time. With `perLookMs`,
  // each look at the clock lets that much time pass too: a wait that never
  // pauses (a HID reader that keeps answering with filler, each report a
  // transfer of its own) still comes to its limit.
  void Drive(ExchangeControl& control, uint32_t perLookMs = 0) {
    control.SetClock([this, perLookMs] { return now_.fetch_add(perLookMs) + perLookMs; });
    control.SetSleeper([this](uint32_t milliseconds) { Pass(milliseconds); });
  }
  // The same for every connection made from `context`.
  void Drive(ReaderContext& context, uint32_t perLookMs = 0) {
    context.Clock = [this, perLookMs] { return now_.fetch_add(perLookMs) + perLookMs; };
    context.Sleep = [this](uint32_t milliseconds) { Pass(milliseconds); };
  }
  // The same moments as a steady clock, for a simulated reader.
  std::chrono::steady_clock::time_point Steady() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_.load()));
  }

 private:
  std::atomic<uint32_t> now_{0};
};

}  // namespace tavrel
