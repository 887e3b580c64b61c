// What every wait for the reader consults, one per connection: the message
// pump that keeps a window alive while it waits, the clock its time limits are
// measured with and the sleeper its pauses take, the log its entries gather
// in, the flag that ends a wait early, and whether an exchange is under way.
// Tests set their own pump, clock, sleeper and log on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "diag/log.h"
#include "protocol/tick.h"

namespace tavrel {

class ExchangeControl {
 public:
  using MessagePump = std::function<void()>;
  // Told when the first exchange starts (true) and when the last one ends (false).
  using BusyWatch = std::function<void(bool busy)>;

  // An empty pump does nothing (the command line); an empty clock or sleeper
  // is the monotonic one.
  void SetMessagePump(MessagePump pump) { pump_ = std::move(pump); }
  void SetClock(TickSource clock) { clock_ = clock ? std::move(clock) : TickSource(TickCount); }
  void SetSleeper(Sleeper sleeper) { sleep_ = sleeper ? std::move(sleeper) : Sleeper(TickSleep); }
  // A window disables what would start another exchange while one waits.
  void SetBusyWatch(BusyWatch watch) { busyWatch_ = std::move(watch); }
  // The log whose entries each exchange gathers (see LogGather); none: the
  // exchanges gather nothing.
  void SetLog(DiagnosticLog log) { log_ = std::move(log); }
  const DiagnosticLog& Log() const { return log_; }

  // Handles pending window messages once.
  void PumpMessages() const {
    if (pump_) pump_();
  }
  uint32_t Now() const { return clock_(); }
  // A pause between two tries of a link that cannot wait for input itself.
  void Pause(uint32_t milliseconds) const { sleep_(milliseconds); }
  // Milliseconds since `start`, across the tick's wrap.
  uint32_t ElapsedSince(uint32_t start) const { return static_cast<uint32_t>(Now() - start); }

  // Ends the wait under way with ERR_ABORTED; each exchange clears it as it starts.
  void RequestAbort() { abort_ = true; }
  void ClearAbort() { abort_ = false; }
  bool AbortRequested() const { return abort_; }

  // The device has gone away: the wait under way ends with ERR_PORT_NOT_OPEN,
  // and so does every exchange until the flag is cleared (a new open).
  void ReportDeviceLost() { lost_ = true; }
  void ClearDeviceLost() { lost_ = false; }
  bool DeviceLost() const { return lost_; }

  // True while an exchange sends or waits.
  bool Busy() const { return busy_ > 0; }

  // Marks an exchange as under way for as long as it lives.
  class BusyScope {
   public:
    explicit BusyScope(ExchangeControl& control) : control_(control) {
      if (++control_.busy_ == 1 && control_.busyWatch_) control_.busyWatch_(true);
    }
    ~BusyScope() {
      if (--control_.busy_ == 0 && control_.busyWatch_) control_.busyWatch_(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    ExchangeControl& control_;
  };

 private:
  MessagePump pump_;
  BusyWatch busyWatch_;
  DiagnosticLog log_;
  TickSource clock_ = TickCount;
  Sleeper sleep_ = TickSleep;
  std::atomic<bool> abort_{false};
  std::atomic<bool> lost_{false};
  std::atomic<int> busy_{0};
};

}  // namespace tavrel
