#include "tests/devices/terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tavrel {

Terminal OpenTerminal() {
  Terminal terminal;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return terminal;
  char name[128];
  termios settings{};
  struct stat info {};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      tcgetattr(master, &settings) != 0 || stat(name, &info) != 0) {
    close(master);
    return terminal;
  }
  cfmakeraw(&settings);
  if (tcsetattr(master, TCSANOW, &settings) != 0) {
    close(master);
    return terminal;
  }
  terminal.master = master;
  terminal.path = name;
  terminal.device = info.st_rdev;
  return terminal;
}

}  // namespace tavrel
