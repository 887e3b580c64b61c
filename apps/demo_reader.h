// The window's demo mode: a simulated reader behind both links. Its serial end
// is a pseudo terminal that the port selector lists, and "USB-HID" finds the
// simulated HID reader. A small button and F5 swipe a sample card on both, so
// whichever link is open sees it. The window itself knows nothing of this.
#pragma once

#include <string>

#include "sim/pty_reader.h"
#include "sim/sim_card.h"
#include "sim/sim_hid_backend.h"

class CTavrelDlg;

// The card that the demo swipes: tracks 1, 2 and 3 all read.
SimCard SampleCard();

class DemoReader {
 public:
  DemoReader() = default;
  // Gives the HID link back its usual backend.
  ~DemoReader();
  DemoReader(const DemoReader&) = delete;
  DemoReader& operator=(const DemoReader&) = delete;

  // Starts serving the serial end and puts the simulated HID reader in place
  // of the real ones. False when no pseudo terminal can be had.
  bool Start();

  // The serial end's device path, for the port selector.
  const std::string& SerialPath() const { return serial_.SlavePath(); }

  // The same card on both fronts.
  void SwipeSampleCard();

  // Adds the "Swipe sample card" button (top left, above the tabs) and the F5 key.
  void AddControls(CTavrelDlg& window);

 private:
  PtyReader serial_;
  SimHidBackend hid_;
  bool started_ = false;
};

// Once the window runs: opens the demo's serial reader as an operator would,
// saves a picture of the window to `file`, and ends the window. `saved` tells
// whether the picture could be written; it must outlive the window's run.
void ScheduleScreenshot(CTavrelDlg& window, const std::string& serialPath, const std::string& file, bool& saved);
