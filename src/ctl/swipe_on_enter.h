// monitor --simulate: the simulated reader lives inside tavrelctl, where no
// other program can swipe a card on it, so the operator swipes from the
// keyboard instead.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrel {

// While it lives, every line that arrives on `input` (Enter on a terminal)
// swipes the sample card on the simulated reader (`swipe`), as soon as
// the monitor waits for a swipe. Reads on a thread of its own, which ends with
// the object or at the input's end.
class SwipeOnEnter {
 public:
  SwipeOnEnter(std::function<void()> swipe, int input);
  ~SwipeOnEnter();
  SwipeOnEnter(const SwipeOnEnter&) = delete;
  SwipeOnEnter& operator=(const SwipeOnEnter&) = delete;

  // The monitor waits for a swipe: the next line's swipe is made, at once if
  // it has come already. One swipe per wait, so that lines that come together
  // (input piped in arrives at once, before the port is even open) make
  // swipes one after the other rather than all at once, which would run
  // together into one.
  void ReadyForSwipe();
  // How many swipes the input has asked for so far.
  unsigned Swipes() const { return swipes_; }
  // True once the input has ended (or cannot be read): no more swipes come.
  bool Ended() const { return ended_; }

 private:
  void Run();
  void SwipeIfReady();

  std::function<void()> swipe_;
  int input_;
  int stop_ = -1;
  std::mutex lock_;  // over ready_ and held_
  bool ready_ = false;  // the monitor waits and no swipe has been made since
  unsigned held_ = 0;   // lines whose swipes are still to be made
  std::atomic<unsigned> swipes_ = 0;
  std::atomic<bool> ended_ = false;
  std::thread thread_;
};

}  // namespace tavrel
