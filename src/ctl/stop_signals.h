// Ending signals while tavrelctl talks to its readers. A reader killed away in
// the middle of an exchange may be left with half a record, so while a command
// runs on readers, Ctrl-C (SIGINT), SIGTERM and SIGHUP only ask it to stop: it
// lets the exchange under way finish and begins no other. Outside that time
// the program's own handling (ReleasePortsOnEndingSignals) stands.
#pragma once

#include <signal.h>

#include <array>

namespace tavrel {

class StopSignals {
 public:
  // Takes each of the three signals that is not ignored, without SA_RESTART,
  // so that a signal ends a wait for input at once. One object at a time.
  StopSignals();
  // The handling there was before comes back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first of the signals that came while this object lived, or 0.
  int Received() const;

 private:
  std::array<struct sigaction, 3> previous_{};
  std::array<bool, 3> taken_{};
};

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* StopSignalName(int number);

}  // namespace tavrel
