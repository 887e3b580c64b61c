// tavrel-sim: a simulated Q350 reader on a pseudo terminal. Prints the path of
// its serial end as the first line, then takes commands on its input, one a
// line, until the input ends, `quit`, or a signal.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "sim/pty_reader.h"
#include "sim/sim_console.h"

namespace {

volatile sig_atomic_t signalled = 0;

void OnSignal(int) { signalled = 1; }

void Usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: tavrel-sim [--wire-time]\n"
               "Serves a simulated card reader on a pseudo terminal and prints the path of its\n"
               "serial end as the first line of output.\n"
               "  --wire-time  pace bytes like a 9600-baud line (about 1.04 ms a byte)\n"
               "  --help       this text\n\n%s",
               kConsoleHelp);
}

}  // namespace

int main(int argc, char** argv) {
  PtyReaderOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--wire-time") {
      options.wireTime = true;
    } else {
      std::fprintf(stderr, "tavrel-sim: unknown option %s\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }

  // No SA_RESTART: a signal ends the blocking read of the input.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  PtyReader reader(options);
  if (!reader.Start()) {
    std::fprintf(stderr, "tavrel-sim: cannot create a pseudo terminal: %s\n", std::strerror(errno));
    return 1;
  }
  std::cout << reader.SlavePath() << std::endl;

  char* line = nullptr;
  size_t capacity = 0;
  while (!signalled) {
    const ssize_t length = getline(&line, &capacity, stdin);
    if (length < 0) break;
    if (!RunConsoleLine({line, static_cast<size_t>(length)}, reader, std::cout, std::cerr)) break;
    if (!reader.Present()) {
      std::cerr << "tavrel-sim: the port has vanished\n";
      break;
    }
  }
  std::free(line);
  reader.Stop();
  return 0;
}
