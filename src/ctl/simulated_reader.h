// The reader that --simulate adds inside tavrelctl: a serial end that opens
// like any port, a HID backend with the reader on it, and a sample card to
// swipe on both. The program supplies it; tavrelctl only uses it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "reader/reader_context.h"

namespace tavrel {

class SimulatedReader {
 public:
  virtual ~SimulatedReader() = default;
  // The path that opens the serial end.
  virtual std::string SerialPath() const = 0;
  // Where the simulated reader is found on USB-HID.
  virtual HidBackend& Hid() = 0;
  // Swipes the sample card on both links.
  virtual void SwipeSampleCard() = 0;
};

// Starts a simulated reader; null when it cannot be started.
using SimulatedReaderStart = std::function<std::unique_ptr<SimulatedReader>()>;

}  // namespace tavrel
