// Where SwipeReader takes swipes from: the open link's swipe side, and the
// card a HID report is read into. ReaderConnection is one, as a private base
// that SwipeReader alone may reach, so that nothing else gets at its links.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "card/card_data.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"

namespace tavrel {

class SwipeSource {
 public:
  // Held while a swipe is taken: a request of another thread waits for it,
  // and it waits for theirs, so that no swipe takes a reply's bytes.
  [[nodiscard]] virtual std::unique_lock<std::recursive_mutex> TakeTurn() = 0;
  // The open serial port; null unless the serial link is open.
  virtual SerialPort* SwipePort() = 0;
  // The open USB-HID link; null unless that link is open. A read of it that
  // failed has closed its device.
  virtual UsbHidLink* SwipeHid() = 0;
  // Reads one input report of the open HID reader into the reader's card,
  // by the sizes of the tracks found when it was opened: the card, or null,
  // with `why`, when the report cannot be read.
  [[nodiscard]] virtual const CardData* ReadCard(std::span<const uint8_t> report, std::string& why) = 0;
  // The name the reader was opened by once it has been found gone (its link
  // is closed then); empty while it is not.
  virtual const std::string& LostPort() const = 0;
  // Whether the serial reader still owes the reply to a command whose wait
  // ended before it came (its time limit, an abort). Asked once the next burst
  // of bytes has come, which is that reply or none: the answer is forgotten.
  [[nodiscard]] virtual bool TakeOwedReply() = 0;

 protected:
  ~SwipeSource() = default;
};

}  // namespace tavrel
