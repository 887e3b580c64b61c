// monitor: shows each swipe as it arrives, with a time stamp, until a signal
// (Ctrl-C), until --count swipes have been shown on the reader, until its
// output fails, or with --simulate until its input ends; with --follow, a
// reader that goes away is waited for and taken up again.
#include <chrono>
#include <optional>

#include "ctl/command_context.h"
#include "ctl/reader_loop.h"
#include "ctl/reader_return.h"
#include "ctl/swipe_on_enter.h"
#include "ctl/swipe_view.h"
#include "diag/text_escape.h"
#include "reader/reader_connection.h"
#include "reader/swipe_reader.h"

namespace tavrel {

namespace {

// How long one idle wait for serial input lasts before the port is checked.
constexpr int kSerialIdleWaitMs = 100;

// After the input of monitor --simulate has ended, how long the swipes it
// asked for may take to be shown before the run ends without them (a reader
// other than the simulated one never sees them).
constexpr auto kLastSwipesWait = std::chrono::seconds(1);

class SwipeCounter {
 public:
  explicit SwipeCounter(CtlContext& context) : context_(context) {}
  // Done on a signal (Ctrl-C is monitor's ordinary end), after --count swipes,
  // once the output has failed (no swipe shown could be seen), or once the
  // input that swipes the simulated reader has ended and its swipes have been
  // shown.
  bool Done() {
    if (context_.StopSignal() != 0 || (context_.line.count && shown_ >= *context_.line.count)) return true;
    if (context_.OutputFailed()) return true;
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

// Shows swipes until the run is done (empty) or the reader has gone away
// (why, for the failure).
std::string ShowSwipes(ReaderRun& run, SwipeCounter& swipes, SwipeView& view) {
  SwipeReader reader(run.Link());
  swipes.Ready();
  while (!swipes.Done()) {
    const TakenSwipe taken = reader.Take();
    switch (taken.Look) {
      case SwipeLook::Nothing:
        if (!reader.Wait(kSerialIdleWaitMs)) return reader.SerialGone();
        break;
      case SwipeLook::Gone:
        return taken.Why;
      case SwipeLook::Unreadable:
        run.Fail("monitor: a card report could not be read: " + EscapeBytes(taken.Why));
        break;
      case SwipeLook::Serial:
        view.ShowSerial(run, taken.Bytes);
        swipes.Count();
        break;
      case SwipeLook::Card:
        view.ShowHid(run, taken.Card);
        swipes.Count();
        break;
    }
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
    const std::string gone = ShowSwipes(run, swipes, view);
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

}  // namespace tavrel
