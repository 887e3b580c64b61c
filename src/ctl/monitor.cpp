// monitor: shows each swipe as it arrives, with a time stamp, until Ctrl-C or
// until --count swipes have been shown on the reader.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <span>
#include <thread>

#include "card/swipe_text.h"
#include "ctl/command_context.h"
#include "ctl/reader_loop.h"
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

volatile std::sig_atomic_t interruptRequested = 0;

void OnInterrupt(int) { interruptRequested = 1; }

// Takes Ctrl-C for as long as it lives, so that the loops end and the port is
// closed; the previous handling comes back afterwards. No SA_RESTART: a
// signal ends a wait for input at once.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    interruptRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptCatcher() { sigaction(SIGINT, &previous_, nullptr); }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  struct sigaction previous_ {};
};

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds));
  return text;
}

// The swipe's view as output lines: "STAMP LABEL: first line", the rest indented.
// Blank lines are dropped and anything unprintable left is escaped.
void ShowSwipe(ReaderRun& run, const std::string& view) {
  std::string shown = TimeStamp() + " " + EscapeBytes(run.Target().label) + ":";
  bool first = true;
  size_t start = 0;
  while (start <= view.size()) {
    size_t end = view.find("\r\n", start);
    if (end == std::string::npos) end = view.size();
    const std::string line = view.substr(start, end - start);
    if (!line.empty()) {
      shown += (first ? " " : "\n  ") + EscapeBytes(line);
      first = false;
    }
    start = end + 2;
  }
  run.Show(shown + "\n");
}

class SwipeCounter {
 public:
  explicit SwipeCounter(CtlContext& context) : context_(context) {}
  bool Done() const { return interruptRequested != 0 || (context_.line.count && shown_ >= *context_.line.count); }
  // One swipe has been shown; tells the waiting hook unless that was the last.
  void Count() {
    ++shown_;
    if (!Done()) Ready();
  }
  void Ready() const {
    if (context_.hooks.monitorReady) context_.hooks.monitorReady();
  }

 private:
  CtlContext& context_;
  unsigned shown_ = 0;
};

void MonitorSerial(ReaderRun& run, SwipeCounter& swipes) {
  ReaderConnection& link = run.Link();
  const std::string path = ResolvePortPath(link.PortName()).value_or(link.PortName());
  swipes.Ready();
  while (!swipes.Done()) {
    const int waiting = link.SerialBytesWaiting();
    if (waiting < 0) {
      run.Fail("monitor failed: " + EscapeBytes(path) + " has gone away");
      return;
    }
    if (waiting == 0) {
      if (link.WaitSerialInput(kSerialIdleWaitMs) == PortInput::Gone) {
        run.Fail("monitor failed: " + EscapeBytes(path) + " has gone away");
        return;
      }
      continue;
    }
    std::this_thread::sleep_for(kSettleTime);
    if (link.SerialBytesWaiting() != waiting) continue;  // still arriving

    std::array<uint8_t, kSwipeBufferSize> buffer{};
    const int got = link.ReadSerial(buffer.data(), std::min<size_t>(static_cast<size_t>(waiting), buffer.size()));
    link.PurgeSerial();
    const std::span<const uint8_t> bytes(buffer.data(), static_cast<size_t>(std::max(got, 0)));
    ShowSwipe(run, run.Context().line.hex ? SwipeAsHex(bytes) : SwipeAsText(bytes));
    swipes.Count();
  }
}

void MonitorHid(ReaderRun& run, SwipeCounter& swipes) {
  ReaderConnection& link = run.Link();
  UsbHidLink& hid = *link.Hid();
  std::array<uint8_t, kSwipeBufferSize> report{};
  swipes.Ready();
  while (!swipes.Done()) {
    if (!link.ReadHidReport(report)) {
      if (!hid.HidDevice) {
        run.Fail("monitor failed: the reader has gone away (" + EscapeBytes(hid.Message) + ")");
        return;
      }
      std::this_thread::sleep_for(kHidPollPause);
      continue;
    }
    if (!link.ParseCardReport(report)) {
      run.Fail("monitor: a card report could not be read: " + EscapeBytes(hid.Message));
      continue;
    }
    ShowSwipe(run, HidCardSummary(link.Card()));
    swipes.Count();
  }
}

}  // namespace

int RunMonitor(CtlContext& context) {
  InterruptCatcher catcher;
  return ForEachReader(
      context,
      [](ReaderRun& run) {
        SwipeCounter swipes(run.Context());
        if (run.Link().Link() == LinkKind::UsbHid) {
          MonitorHid(run, swipes);
        } else {
          MonitorSerial(run, swipes);
        }
      },
      OutputOrder::Streamed);
}
