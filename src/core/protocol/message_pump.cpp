#include "protocol/message_pump.h"

#include <utility>

namespace {
MessagePump& Pump() {
  static MessagePump pump;
  return pump;
}
}  // namespace

void SetMessagePump(MessagePump pump) { Pump() = std::move(pump); }

void PumpMessages() {
  if (Pump()) Pump()();
}
