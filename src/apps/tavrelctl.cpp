// tavrelctl: the Q350 reader from the command line. See `tavrelctl help`.
#include <iostream>
#include <string>
#include <vector>

#include "ctl/tavrelctl.h"
#include "diag/log.h"
#include "link/port_release.h"

int main(int argc, char** argv) {
  ReleasePortsOnEndingSignals();
  SetUpLogDirectory();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunTavrelctl(args, std::cout, std::cerr);
}
