// The window's demo mode: a simulated reader behind both links. Its serial end
// is a pseudo terminal that the port selector lists, and "USB-HID" finds the
// simulated HID reader. A small button and F5 swipe a sample card on both, so
// whichever link is open sees it. The window itself knows nothing of this.
#pragma once

#include <string>

#include "sim/sim_card.h"
#include "sim/simulated_readers.h"

namespace tavrel {

class MainWindow;

inline constexpr const char* kNoPortForSwipe =
    "Status: No port is open to receive the sample card: open the simulated reader's port or USB-HID first.";

class DemoReader {
 public:
  // The serial end is reached through a symbolic link in a folder of its own,
  // which stays the same when the reader is unplugged and plugged in again.
  DemoReader();
  ~DemoReader();
  DemoReader(const DemoReader&) = delete;
  DemoReader& operator=(const DemoReader&) = delete;

  // Starts serving the serial end. False when no pseudo terminal can be had.
  bool Start() { return readers_.Start(); }

  // The serial end's name for the port selector: the link to it.
  const std::string& SerialPath() const { return readers_.SerialLinkPath(); }

  // Where the window finds the simulated reader on USB-HID.
  HidBackend& Hid() { return readers_.Hid(); }

  // The same card on both fronts.
  void SwipeSampleCard() { readers_.Swipe(SampleCard()); }
  // The button and F5: the sample card, when the window has a port open to
  // receive it; else the status line says that none is (kNoPortForSwipe).
  void SwipeSampleCardInto(MainWindow& window);

  // Pulls the reader out of both links, or plugs it in again.
  void ToggleReader();
  bool Present() const { return readers_.Present(); }

  // Adds the "Swipe sample card" button (top left, above the tabs) with the
  // F5 key, and the "Unplug reader" button with F6.
  void AddControls(MainWindow& window);

 private:
  static std::string MakeFolder();

  std::string folder_;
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

}  // namespace tavrel
