// One simulated reader behind both links, for as long as this object lives:
// its serial end on a pseudo terminal, and its HID reader behind a HID backend
// that connections are made with. tavrelctl --simulate and the window's demo
// mode bring it into the process.
#pragma once

#include <string>

#include "sim/pty_reader.h"
#include "sim/sim_card.h"
#include "sim/sim_hid_backend.h"

class SimulatedReaders {
 public:
  SimulatedReaders() = default;
  SimulatedReaders(const SimulatedReaders&) = delete;
  SimulatedReaders& operator=(const SimulatedReaders&) = delete;

  // Starts the serial end; false when no pseudo terminal can be had.
  bool Start();
  // The backend through which connections find the simulated HID reader.
  HidBackend& Hid() { return hid_; }
  // The serial end's device path, e.g. /dev/pts/5.
  const std::string& SerialPath() const { return serial_.SlavePath(); }
  // The same card on both links, so that whichever is open sees it.
  void Swipe(const SimCard& card);

 private:
  PtyReader serial_;
  SimHidBackend hid_;
};
