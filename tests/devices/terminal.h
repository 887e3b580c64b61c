// A pseudo terminal made by the testbed to stand behind a device node: the
// program under test opens the node and gets the terminal's other end.
#pragma once

#include <sys/types.h>

#include <string>

namespace tavrel {

struct Terminal {
  int master = -1;   // -1 when none could be had (errno says why)
  std::string path;  // the other end, "/dev/pts/5"
  dev_t device = 0;  // its device number
};

// A terminal in raw mode (bytes pass unchanged, nothing is echoed).
Terminal OpenTerminal();

}  // namespace tavrel
