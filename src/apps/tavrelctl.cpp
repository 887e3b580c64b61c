// tavrelctl: the Q350 reader from the command line. See `tavrelctl help`.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "apps/simulated_ctl_reader.h"
#include "apps/standard_streams.h"
#include "apps/system_context.h"
#include "ctl/command_line.h"
#include "ctl/tavrelctl.h"
#include "diag/log.h"
#include "link/port_release.h"

using namespace tavrel;

namespace {

// Whether the run lists the ports, as the command line reads (an option's
// value such as `-o ports` is no command). A line that cannot be read names
// no command.
[[nodiscard]] bool ListsPorts(const std::vector<std::string>& args) {
  CommandLine line;
  std::string error;
  return ParseCommandLine(args, line, error) && line.command == "ports";
}

// Whether standard output is a pipe whose reading end is closed: poll tells
// POLLERR on the writing end of such a pipe, whose every write fails with
// EPIPE.
[[nodiscard]] bool PipeOutputClosed() {
  pollfd output{STDOUT_FILENO, 0, 0};
  return poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Closed ones are opened on /dev/null: monitor --simulate, say, finds its
  // input at its end.
  OpenClosedStandardStreams();
  ReleasePortsOnEndingSignals();
  // A reader of standard output that has gone (`tavrelctl ... | tee log`
  // with tee ended) must not end the program in the middle of its work, with
  // a reader changed and nothing recording it. The write fails with EPIPE
  // instead: monitor and provision end there, every other command finishes
  // what it has under way, and the run says that its output was lost.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Listing the ports talks to no reader, and tab completion lists them at
  // every Tab after --port: it leaves nothing in the diagnostic log.
  const DiagnosticLog log = ListsPorts(args) ? DiagnosticLog() : ProgramLog();
  CtlHooks world;
  world.reader = SystemReaderContext();
  world.reader.Log = log;
  world.simulate = StartSimulatedCtlReader;
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) == 0 && S_ISFIFO(output.st_mode)) world.outputClosed = PipeOutputClosed;
  const int status = RunTavrelctl(args, std::cout, std::cerr, world);
  // Stopped by SIGTERM or SIGHUP once its exchanges were done: the program
  // ends by that signal after all, as its default action would have ended it.
  for (const int number : {SIGTERM, SIGHUP}) {
    if (status != 128 + number) continue;
    std::fflush(nullptr);
    signal(number, SIG_DFL);
    raise(number);
  }
  return status;
}
