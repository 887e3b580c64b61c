// The simulated reader that --simulate brings into the process: its serial end
// on a pseudo terminal (the port "sim") and its HID reader, which is the HID
// backend in use while this object lives.
#pragma once

#include <string>

#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"

inline constexpr const char* kSimulatedPortName = "sim";

class SimulatedReaders {
 public:
  SimulatedReaders() = default;
  ~SimulatedReaders();
  SimulatedReaders(const SimulatedReaders&) = delete;
  SimulatedReaders& operator=(const SimulatedReaders&) = delete;

  // Starts the serial end and puts the HID reader in place; false when no
  // pseudo terminal can be had.
  bool Start();
  const std::string& SerialPath() const { return serial_.SlavePath(); }

 private:
  PtyReader serial_;
  SimHidBackend hid_;
  HidBackend* previous_ = nullptr;
};
