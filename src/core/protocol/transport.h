// One open link to a reader, as the exchange sees it: it sends a whole command
// frame and takes the reply's bytes as they arrive. The serial port and the
// USB-HID feature reports implement it; each keeps its own limits and pauses,
// and each reports a device that has gone away as ERR_PORT_NOT_OPEN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/exchange_control.h"

namespace tavrel {

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends one whole command frame: 0, or an exchange code.
  [[nodiscard]] virtual int Send(std::span<const uint8_t> frame, ExchangeControl& control) = 0;

  // Takes what has arrived into `into` without waiting for more: 0 with `count`
  // set (0 when nothing came yet), or an exchange code (ERR_PORT_NOT_OPEN when
  // the device has gone away).
  [[nodiscard]] virtual int Receive(std::span<uint8_t> into, size_t& count, ExchangeControl& control) = 0;

  // The pause between two passes of a wait that found nothing: short, and
  // ended early by input where the link can tell (never when the stream is
  // full and takes nothing more). 0, or ERR_PORT_NOT_OPEN when the pause
  // showed that the device has gone away. A link that cannot wait for input
  // pauses through the control.
  [[nodiscard]] virtual int AwaitInput(bool streamFull, ExchangeControl& control) = 0;

  // Called once with every byte of the stream when a reply frame was found.
  virtual void ReplyFound(std::span<const uint8_t> stream) { (void)stream; }

  // Whether the reply stream drops whatever precedes the first start byte, for
  // a link whose device sends filler while it is busy.
  virtual bool DropsFillerBeforeStart() const { return false; }
};

}  // namespace tavrel
