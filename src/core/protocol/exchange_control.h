// What every wait for the reader consults, one per connection: the message
// pump that keeps a window alive while it waits, the clock its time limits are
// measured with, the flag that ends a wait early, and whether an exchange is
// under way. Tests set their own pump and clock on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "protocol/tick.h"

class ExchangeControl {
 public:
  using MessagePump = std::function<void()>;

  // An empty pump does nothing (the command line); a null clock is the monotonic one.
  void SetMessagePump(MessagePump pump) { pump_ = std::move(pump); }
  void SetClock(TickSource clock) { clock_ = clock != nullptr ? clock : TickCount; }

  // Handles pending window messages once.
  void PumpMessages() const {
    if (pump_) pump_();
  }
  uint32_t Now() const { return clock_(); }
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
    explicit BusyScope(ExchangeControl& control) : control_(control) { ++control_.busy_; }
    ~BusyScope() { --control_.busy_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    ExchangeControl& control_;
  };

 private:
  MessagePump pump_;
  TickSource clock_ = TickCount;
  std::atomic<bool> abort_{false};
  std::atomic<bool> lost_{false};
  std::atomic<int> busy_{0};
};
