// monitor --simulate: the simulated reader lives inside tavrelctl, where no
// other program can swipe a card on it, so the operator swipes from the
// keyboard instead.
#pragma once

#include <thread>

#include "sim/simulated_readers.h"

// While it lives, every line that arrives on `input` (Enter on a terminal)
// swipes the sample card on both links of the simulated readers. Reads on a
// thread of its own, which ends with the object or at the input's end.
class SwipeOnEnter {
 public:
  SwipeOnEnter(SimulatedReaders& readers, int input);
  ~SwipeOnEnter();
  SwipeOnEnter(const SwipeOnEnter&) = delete;
  SwipeOnEnter& operator=(const SwipeOnEnter&) = delete;

 private:
  void Run();

  SimulatedReaders& readers_;
  int input_;
  int stop_ = -1;
  std::thread thread_;
};
