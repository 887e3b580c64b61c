// The window's demo mode: a simulated reader behind both links. Its serial end
// is a pseudo terminal that the port selector lists, and "USB-HID" finds the
// simulated HID reader. A small button and F5 swipe a sample card on both, so
// whichever link is open sees it. The window itself knows nothing of this.
#pragma once

#include <string>

#include "sim/sim_card.h"
#include "sim/simulated_readers.h"

class MainWindow;

// The card that the demo swipes: tracks 1, 2 and 3 all read.
SimCard SampleCard();

class DemoReader {
 public:
  // Starts serving the serial end. False when no pseudo terminal can be had.
  bool Start() { return readers_.Start(); }

  // The serial end's device path, for the port selector.
  const std::string& SerialPath() const { return readers_.SerialPath(); }

  // The same card on both fronts.
  void SwipeSampleCard() { readers_.Swipe(SampleCard()); }

  // Puts the simulated HID reader in place of the real ones for the window's
  // connection, and adds the "Swipe sample card" button (top left, above the
  // tabs) and the F5 key.
  void AddControls(MainWindow& window);

 private:
  SimulatedReaders readers_;
};

// Once the window runs: opens the demo's serial reader as an operator would,
// saves a picture of the window to `file`, and ends the window. `saved` tells
// whether the picture could be written; it must outlive the window's run.
void ScheduleScreenshot(MainWindow& window, const std::string& serialPath, const std::string& file, bool& saved);

// The same on the "MSR Test" tab: the decoded view chosen, the sample card
// swiped, the picture taken once the page has shown the swipe (or after
// kCardScreenshotPatienceMs without it, in which case nothing is saved).
inline constexpr int kCardScreenshotPatienceMs = 5000;
void ScheduleCardScreenshot(MainWindow& window, DemoReader& demo, const std::string& file, bool& saved);
