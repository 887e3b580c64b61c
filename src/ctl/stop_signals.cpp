#include "ctl/stop_signals.h"

#include <atomic>

namespace tavrel {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing but program-wide state; a lock-free
// atomic keeps it safe to write there and to read on any thread.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int number) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, number);
}

}  // namespace

StopSignals::StopSignals() {
  firstSignal = 0;
  for (size_t i = 0; i < kStopSignals.size(); ++i) {
    struct sigaction current {};
    if (sigaction(kStopSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    taken_[i] = sigaction(kStopSignals[i], &stop, &previous_[i]) == 0;
  }
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < kStopSignals.size(); ++i) {
    if (taken_[i]) sigaction(kStopSignals[i], &previous_[i], nullptr);
  }
}

int StopSignals::Received() const { return firstSignal; }

const char* StopSignalName(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace tavrel
