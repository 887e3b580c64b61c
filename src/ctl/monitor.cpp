// monitor: shows each swipe as it arrives, with a time stamp, until a signal
// (Ctrl-C), until --count swipes have been shown on the reader, or with
// --simulate until its input ends; with --follow, a reader that goes away is
// waited for and taken up again.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <thread>

#include "ctl/command_context.h"
#include "ctl/reader_loop.h"
#include "ctl/reader_return.h"
#include "ctl/swipe_on_enter.h"
#include "ctl/swipe_view.h"
#include "diag/text_escape.h"
#include "link/port_path.h"
#include "reader/reader_connection.h"

namespace {

// The serial input must stay this long at one count before it is taken as a
// whole swipe, as on the window's card test page.
constexpr auto kSettleTime = std::chrono::milliseconds(50);
// How long one idle wait for serial input lasts before the port is checked.
constexpr int kSerialIdleWaitMs = 100;
// Between two asks of the HID reader for an input report.
constexpr auto kHidPollPause = std::chrono::milliseconds(5);
constexpr size_t kSwipeBufferSize = 1024;

// After the input of monitor --simulate has ended, how long the swipes it
// asked for may take to be shown before the run ends without them (a reader
// other than the simulated one never sees them).
constexpr auto kLastSwipesWait = std::chrono::seconds(1);

class SwipeCounter {
 public:
  explicit SwipeCounter(CtlContext& context) : context_(context) {}
  // Done on a signal (Ctrl-C is monitor's ordinary end), after --count swipes,
  // or once the input that swipes the simulated reader has ended and its
  // swipes have been shown.
  bool Done() {
    if (context_.StopSignal() != 0 || (context_.line.count && shown_ >= *context_.line.count)) return true;
    const SwipeOnEnter* input = context_.swipeInput;
    if (input == nullptr || !input->Ended()) return false;
    if (shown_ >= input->Swipes()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!inputEndSeen_) inputEndSeen_ = now;
    return now - *inputEndSeen_ >= kLastSwipesWait;
  }
  // One swipe has been shown; tells the waiting hook unless that was the last.
  void Count() {
    ++shown_;
    if (!Done()) Ready();
  }
  // The reader waits for a swipe: the simulated reader's input may swipe it.
  void Ready() const {
    if (context_.swipeInput != nullptr) context_.swipeInput->ReadyForSwipe();
    if (context_.hooks.monitorReady) context_.hooks.monitorReady();
  }

 private:
  CtlContext& context_;
  unsigned shown_ = 0;
  std::optional<std::chrono::steady_clock::time_point> inputEndSeen_;
};

// Each loop shows swipes until the run is done (empty) or the reader has gone
// away (why, for the failure).
std::string MonitorSerial(ReaderRun& run, SwipeCounter& swipes, SwipeView& view) {
  ReaderConnection& link = run.Link();
  const std::string path = ResolvePortPath(link.PortName()).value_or(link.PortName());
  const std::string gone = EscapeBytes(path) + " has gone away";
  swipes.Ready();
  while (!swipes.Done()) {
    const int waiting = link.SerialBytesWaiting();
    if (waiting < 0) return gone;
    if (waiting == 0) {
      if (link.WaitSerialInput(kSerialIdleWaitMs) == PortInput::Gone) return gone;
      continue;
    }
    std::this_thread::sleep_for(kSettleTime);
    if (link.SerialBytesWaiting() != waiting) continue;  // still arriving

    std::array<uint8_t, kSwipeBufferSize> buffer{};
    const int got = link.ReadSerial(buffer.data(), std::min<size_t>(static_cast<size_t>(waiting), buffer.size()));
    if (got < 0) return gone;
    link.PurgeSerial();
    view.ShowSerial(run, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    swipes.Count();
  }
  return {};
}

std::string MonitorHid(ReaderRun& run, SwipeCounter& swipes, SwipeView& view) {
  ReaderConnection& link = run.Link();
  std::array<uint8_t, kSwipeBufferSize> report{};
  swipes.Ready();
  while (!swipes.Done()) {
    if (!link.ReadHidReport(report)) {
      const UsbHidLink* hid = link.Hid();
      if (hid == nullptr || !hid->HidDevice) {
        return "the reader has gone away (" + EscapeBytes(hid != nullptr ? hid->Message : std::string()) + ")";
      }
      std::this_thread::sleep_for(kHidPollPause);
      continue;
    }
    if (!link.ParseCardReport(report)) {
      run.Fail("monitor: a card report could not be read: " + EscapeBytes(link.Hid()->Message));
      continue;
    }
    view.ShowHid(run, link.Card());
    swipes.Count();
  }
  return {};
}

// Shows the reader's swipes until the run is done. A reader that goes away is
// a failure, or with --follow waited for and taken up again when it returns.
void MonitorReader(ReaderRun& run, SwipeCounter& swipes, SwipeView& view) {
  CtlContext& context = run.Context();
  ReaderConnection& link = run.Link();
  view.Prepare(run);
  for (;;) {
    const std::string gone =
        link.Link() == LinkKind::UsbHid ? MonitorHid(run, swipes, view) : MonitorSerial(run, swipes, view);
    if (gone.empty()) return;
    if (!context.line.follow) {
      run.Fail("monitor failed: " + gone);
      return;
    }
    link.MarkLost();
    run.Note("the reader was removed; waiting for it to return");
    if (context.hooks.monitorLost) context.hooks.monitorLost();
    if (!WaitForReturn(link, [&] { return swipes.Done(); })) return;
    run.Note("the reader is back");
    view.Prepare(run);
  }
}

}  // namespace

int RunMonitor(CtlContext& context) {
  return ForEachReader(
      context,
      [](ReaderRun& run) {
        SwipeCounter swipes(run.Context());
        SwipeView view(run.Context().line);
        MonitorReader(run, swipes, view);
        view.Finish(run);
      },
      OutputOrder::Streamed);
}
