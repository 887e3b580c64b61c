// tavrelctl: the Q350 reader from the command line. See `tavrelctl help`.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "ctl/tavrelctl.h"
#include "diag/log.h"
#include "link/port_release.h"

namespace {

// The command: the first word that is no option.
std::string CommandOf(const std::vector<std::string>& args) {
  const auto command = std::find_if(args.begin(), args.end(), [](const std::string& arg) { return !arg.starts_with('-'); });
  return command == args.end() ? std::string() : *command;
}

}  // namespace

int main(int argc, char** argv) {
  ReleasePortsOnEndingSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Listing the ports talks to no reader, and tab completion lists them at
  // every Tab after --port: it leaves nothing in the diagnostic log.
  if (CommandOf(args) == "ports") {
    DiscardLogEntries();
  } else {
    SetUpLogDirectory();
  }
  return RunTavrelctl(args, std::cout, std::cerr);
}
