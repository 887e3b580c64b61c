// The world the programs meet on this machine: Q350 readers on USB-HID through
// hidapi, the serial ports the system lists, judged by their nodes, and the
// device events of udev (or a rescan where no udev daemon runs).
#pragma once

#include "reader/reader_context.h"

namespace tavrel {

ReaderContext SystemReaderContext();

}  // namespace tavrel
