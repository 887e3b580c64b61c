// tavrelctl: the reader from the command line. What the window does, without
// the window: scriptable, one line of result per reader, and an exit status
// that is 0 only when everything succeeded (1 when anything failed, 2 for a
// usage error). main() is a thin shell around RunTavrelctl, so that tests run
// the tool in-process.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ctl/simulated_reader.h"
#include "reader/reader_context.h"

namespace tavrel {

// What the tool works with besides its arguments: the world its readers are
// found in, and the seams of its tests.
struct CtlHooks {
  // Where readers are found and how their ports are judged; the program
  // passes this system's.
  ReaderContext reader;
  // Starts the reader that --simulate adds; empty: none can be started.
  SimulatedReaderStart simulate;
  // Called by `monitor` whenever it waits for the next swipe: once the reader
  // is open, and after each swipe it has shown.
  std::function<void()> monitorReady;
  // Where `monitor --simulate` takes the Enter presses that swipe the
  // simulated reader; empty: standard input.
  std::optional<int> swipeInput;
  // Called by `monitor --follow` once it has reported a lost reader and
  // begins to wait for its return.
  std::function<void()> monitorLost;
  // Whether `out` has lost its reader (a pipe whose reading end is closed),
  // so that every write to it would fail with EPIPE. Asked while monitor and
  // provision wait, so that `monitor | head -1` ends once its line is taken
  // rather than at the next swipe. Empty: only a write that fails tells.
  std::function<bool()> outputClosed;
};

// Runs the tool on `args` (the arguments after the program name) and returns
// its exit status, or 128 + N when signal N stopped a command on readers (see
// StopSignals; monitor's Ctrl-C is its ordinary end). Results go to `out`,
// failures and usage errors to `err`. Once the command is done, `out` is
// flushed: output that could not be written is reported on `err`, and the
// status is then at least 1 (2 for diff). Opens a connection per reader and
// closes it again; logs in the log of the hooks' reader world. monitor and
// provision, which run until stopped, end once `out` has failed or lost its
// reader, as on Ctrl-C: nothing they show could be seen any more.
int RunTavrelctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const CtlHooks& hooks = {});

}  // namespace tavrel
