// One simulated reader behind both links, for as long as this object lives:
// its serial end on a pseudo terminal, and its HID reader behind a HID backend
// that connections are made with. tavrelctl --simulate and the window's demo
// mode bring it into the process.
#pragma once

#include <memory>
#include <string>

#include "sim/pty_reader.h"
#include "sim/sim_card.h"
#include "sim/sim_hid_backend.h"

namespace tavrel {

class SimulatedReaders {
 public:
  // With a `serialLinkPath`, a symbolic link there follows the serial end (see PtyReader).
  explicit SimulatedReaders(std::string serialLinkPath = {})
      : serial_({}, std::move(serialLinkPath), memory_), hid_({}, memory_) {}
  SimulatedReaders(const SimulatedReaders&) = delete;
  SimulatedReaders& operator=(const SimulatedReaders&) = delete;

  // Starts the serial end; false when no pseudo terminal can be had.
  bool Start();
  // The backend through which connections find the simulated HID reader.
  HidBackend& Hid() { return hid_; }
  // The serial end's device path, e.g. /dev/pts/5; a new one after Replug().
  const std::string& SerialPath() const { return serial_.SlavePath(); }
  // The link kept at the serial end, which Replug() points at the new one;
  // empty when none is kept.
  const std::string& SerialLinkPath() const { return serial_.LinkPath(); }
  // The same card on both links, so that whichever is open sees it.
  void Swipe(const SimCard& card);

  // Pulls the reader out of both links: the serial end hangs up and goes (its
  // link with it), the HID reader is no longer listed and its open devices fail.
  void Unplug();
  // Plugs it in again on both: a new serial end, the HID reader listed anew.
  // The record stays. False, with errno set, when no pseudo terminal can be had.
  bool Replug();
  // False once unplugged (or vanished by the serial end's fault).
  bool Present() const { return serial_.Present(); }

 private:
  // The reader's one record, behind both links.
  std::shared_ptr<ReaderMemory> memory_ = std::make_shared<ReaderMemory>();
  PtyReader serial_;
  SimHidBackend hid_;
};

}  // namespace tavrel
