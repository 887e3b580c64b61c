// The window's demo mode: a simulated reader behind both links. Its serial end
// is a pseudo terminal that the port selector lists, and "USB-HID" finds the
// simulated HID reader. A small button and F5 swipe a sample card on both, so
// whichever link is open sees it. The window itself knows nothing of this.
#pragma once

#include <string>

#include "sim/sim_card.h"
#include "sim/simulated_readers.h"

class MainWindow;

class DemoReader {
 public:
  // Starts serving the serial end and puts the simulated HID reader in place
  // of the real ones, until the object goes. False when no pseudo terminal can
  // be had.
  bool Start() { return readers_.Start(); }

  // The serial end's device path, for the port selector.
  const std::string& SerialPath() const { return readers_.SerialPath(); }

  // The same card on both fronts.
  void SwipeSampleCard() { readers_.Swipe(SampleCard()); }

  // Adds the "Swipe sample card" button (top left, above the tabs) and the F5 key.
  void AddControls(MainWindow& window);

 private:
  SimulatedReaders readers_;
};

// Once the window runs: opens the demo's serial reader as an operator would,
// saves a picture of the window to `file`, and ends the window. `saved` tells
// whether the picture could be written; it must outlive the window's run.
void ScheduleScreenshot(MainWindow& window, const std::string& serialPath, const std::string& file, bool& saved);
