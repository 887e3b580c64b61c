// The exact speeds of a terminal as the kernel keeps them. termios carries a
// speed only as a B-code (B9600, B115200); a speed without one (250000, set
// by another program through the kernel's own interface) is kept beside the
// codes, where tcgetattr and tcsetattr do not reach.
#pragma once

#include <optional>

namespace tavrel {

struct LineSpeeds {
  unsigned Input = 0;   // bits per second
  unsigned Output = 0;  // bits per second
};

// The speeds the terminal at `fd` runs at; nullopt when they cannot be read.
[[nodiscard]] std::optional<LineSpeeds> ReadLineSpeeds(int fd);

// Sets the exact speeds of the terminal at `fd`, its other settings as they
// are: they take effect where its termios settings name no B-code for a
// direction (CBAUD or CIBAUD set to BOTHER), as another program left them.
// False when the kernel refuses them.
[[nodiscard]] bool SetLineSpeeds(int fd, LineSpeeds speeds);

}  // namespace tavrel
