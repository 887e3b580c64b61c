// One swipe of a session as it is logged and exported: when it came, from
// which reader (the link it came over), and what it decoded to.
#pragma once

#include <chrono>
#include <string>

#include "card/decoded_swipe.h"

namespace tavrel {

struct SwipeRecord {
  std::chrono::system_clock::time_point time;
  std::string reader;  // the link: a serial port's path, or the USB-HID reader
  DecodedSwipe swipe;
};

}  // namespace tavrel
