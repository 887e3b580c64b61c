#include "link/line_speed.h"

// The kernel's termios2, which carries the speeds; this file alone uses it,
// as its header cannot be included beside <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tavrel {

std::optional<LineSpeeds> ReadLineSpeeds(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  return LineSpeeds{settings.c_ispeed, settings.c_ospeed};
}

bool SetLineSpeeds(int fd, LineSpeeds speeds) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_ispeed = speeds.Input;
  settings.c_ospeed = speeds.Output;
  return ioctl(fd, TCSETS2, &settings) == 0;
}

}  // namespace tavrel
