// tavrelctl's --simulate: the simulated readers behind a pseudo terminal and
// a simulated HID backend, started on demand.
#pragma once

#include <memory>

#include "ctl/simulated_reader.h"

namespace tavrel {

// A simulated reader on both links; null when no pseudo terminal can be had.
std::unique_ptr<SimulatedReader> StartSimulatedCtlReader();

}  // namespace tavrel
