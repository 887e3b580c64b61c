// One simulated reader behind both links, for as long as this object lives:
// its serial end on a pseudo terminal, and its HID reader as the HID backend
// in use. tavrelctl --simulate and the window's demo mode bring it into the
// process.
#pragma once

#include <string>

#include "sim/pty_reader.h"
#include "sim/sim_card.h"
#include "sim/sim_hid_backend.h"

class SimulatedReaders {
 public:
  SimulatedReaders() = default;
  // Puts back the HID backend that was in use before Start.
  ~SimulatedReaders();
  SimulatedReaders(const SimulatedReaders&) = delete;
  SimulatedReaders& operator=(const SimulatedReaders&) = delete;

  // Starts the serial end and puts the HID reader in place; false when no
  // pseudo terminal can be had.
  bool Start();
  // The serial end's device path, e.g. /dev/pts/5.
  const std::string& SerialPath() const { return serial_.SlavePath(); }
  // The same card on both links, so that whichever is open sees it.
  void Swipe(const SimCard& card);

 private:
  PtyReader serial_;
  SimHidBackend hid_;
  HidBackend* previous_ = nullptr;
};
