// How serial ports are named for the port selector: a friendly name such as
// "FT232R USB UART (ttyUSB0)", and its split into description and port part.
#pragma once

#include <string>

namespace tavrel {

// One serial port as the system lists it: its device path ("/dev/ttyUSB0", or
// a bare name) and its description ("FT232R USB UART"; may be empty).
struct SerialPortEntry {
  std::string Name;
  std::string Description;
};

// The description with the port name (the device path without "/dev/") in
// parentheses, or the bare port name when the description is empty or says
// nothing more than the name.
std::string FriendlyPortName(const SerialPortEntry& entry);

// A friendly name cut at its last "(", where FriendlyPortName puts the port, so
// that a description holding parentheses of its own ("USB Serial (CH340)")
// stays whole: the port part is everything after it (the whole name when
// there is none) with every ")" at its end removed; the description is
// everything before it, its trailing space included (empty when the name
// starts with "(" or has none). PortPos is where a port name
// begins in the port part: the first "COM", "tty" or "pts/" (a pseudo
// terminal), or -1 when there is none.
struct FriendlyNameParts {
  std::string Port;
  std::string Description;
  int PortPos = -1;
};
FriendlyNameParts SplitFriendlyName(const std::string& friendlyName);

}  // namespace tavrel
