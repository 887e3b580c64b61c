#include "sim/simulated_readers.h"

SimulatedReaders::~SimulatedReaders() {
  if (previous_ != nullptr) SetHidBackend(previous_);
}

bool SimulatedReaders::Start() {
  if (!serial_.Start()) return false;
  previous_ = &ActiveHidBackend();
  SetHidBackend(&hid_);
  return true;
}

void SimulatedReaders::Swipe(const SimCard& card) {
  serial_.Swipe(card);
  hid_.Swipe(card);
}
