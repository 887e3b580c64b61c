#include "sim/simulated_readers.h"

namespace tavrel {

bool SimulatedReaders::Start() { return serial_.Start(); }

void SimulatedReaders::Swipe(const SimCard& card) {
  serial_.Swipe(card);
  hid_.Swipe(card);
}

void SimulatedReaders::Unplug() {
  serial_.Vanish();
  hid_.Unplug();
}

bool SimulatedReaders::Replug() {
  hid_.Replug();
  return serial_.Replug();
}

}  // namespace tavrel
