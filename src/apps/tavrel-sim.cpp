// tavrel-sim: a simulated Q350 reader on a pseudo terminal. Prints the path of
// its serial end as the first line, then takes commands on its input, one a
// line, until the input ends, `quit`, or a signal. The reader may be unplugged
// and plugged in again; a symbolic link can follow its serial end.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "apps/standard_streams.h"
#include "diag/text_escape.h"
#include "sim/pty_reader.h"
#include "sim/sim_console.h"

using namespace tavrel;

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: tavrel-sim [--wire-time] [--link PATH]\n"
               "Serves a simulated card reader on a pseudo terminal and prints the path of its\n"
               "serial end as the first line of output.\n"
               "  --wire-time  pace bytes like a 9600-baud line (about 1.04 ms a byte)\n"
               "  --link PATH  keep a symbolic link at PATH to the serial end while the reader\n"
               "               is plugged in (unplug removes it, replug points it at the new\n"
               "               end); a file there that is not a symbolic link is left alone\n"
               "  --help       this text\n\n%s",
               kConsoleHelp);
}

}  // namespace

int main(int argc, char** argv) {
  // Else the pseudo terminal could take a closed stream's number, and the
  // lines written there would reach the serial end as the reader's bytes.
  OpenClosedStandardStreams();
  PtyReaderOptions options;
  std::string linkPath;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--wire-time") {
      options.wireTime = true;
    } else if (arg == "--link") {
      if (i + 1 == argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "tavrel-sim: --link needs a path\n");
        Usage(stderr);
        return 2;
      }
      linkPath = argv[++i];
    } else {
      std::fprintf(stderr, "tavrel-sim: unknown option %s\n", EscapeBytes(arg).c_str());
      Usage(stderr);
      return 2;
    }
  }

  // The signals that end the program are read from a descriptor that is
  // waited on together with the input, so that one coming just before the
  // wait for the next command still ends it. They are blocked before the
  // serving thread starts, which inherits the block: no thread is interrupted
  // by them, and no handler can miss them.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, number);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  const int signals = signalfd(-1, &ending, SFD_CLOEXEC);
  if (signals < 0) {
    std::fprintf(stderr, "tavrel-sim: cannot take signals: %s\n", std::strerror(errno));
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  PtyReader reader(options, linkPath);
  if (!reader.Start()) {
    if (linkPath.empty()) {
      std::fprintf(stderr, "tavrel-sim: cannot create a pseudo terminal: %s\n", std::strerror(errno));
    } else {
      std::fprintf(stderr, "tavrel-sim: cannot create a pseudo terminal and its link %s: %s\n",
                   linkPath.c_str(), std::strerror(errno));
    }
    return 1;
  }
  std::cout << reader.SlavePath() << std::endl;

  // A reader that has vanished (unplugged, or by its fault) stays so until
  // `replug`; the program goes on.
  const auto runLine = [&reader](std::string_view line) { return RunConsoleLine(line, reader, std::cout, std::cerr); };
  std::string input;  // read but not yet run: the start of the next line
  for (bool running = true; running;) {
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
    if (waits[1].revents != 0) break;
    if (waits[0].revents == 0) continue;
    char chunk[4096];
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // The input's end also ends a last line that has no line break.
      if (!input.empty()) runLine(input);
      break;
    }
    input.append(chunk, static_cast<size_t>(count));
    size_t start = 0;
    for (size_t end; running && (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
      running = runLine(std::string_view(input).substr(start, end + 1 - start));
    }
    input.erase(0, start);
  }
  close(signals);
  reader.Stop();
  return 0;
}
