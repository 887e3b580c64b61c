#include "ctl/swipe_on_enter.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tavrel {

SwipeOnEnter::SwipeOnEnter(std::function<void()> swipe, int input) : swipe_(std::move(swipe)), input_(input) {
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) {
    ended_ = true;
    return;
  }
  // The signals that end the program stay with the threads that act on them
  // (monitor ends its loop on Ctrl-C): the reading thread is started with
  // them blocked, and keeps that.
  sigset_t ending;
  sigset_t previous;
  sigemptyset(&ending);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, number);
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  thread_ = std::thread(&SwipeOnEnter::Run, this);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

SwipeOnEnter::~SwipeOnEnter() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (stop_ >= 0) close(stop_);
}

void SwipeOnEnter::Run() {
  while (true) {
    pollfd waits[2] = {{input_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[1].revents != 0) return;
    if (waits[0].revents == 0) continue;
    char chunk[256];
    const ssize_t count = read(input_, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;  // the input has ended
    for (ssize_t i = 0; i < count; ++i) {
      if (chunk[i] != '\n') continue;
      const std::lock_guard<std::mutex> hold(lock_);
      ++swipes_;
      ++held_;
      SwipeIfReady();
    }
  }
  ended_ = true;
}

void SwipeOnEnter::ReadyForSwipe() {
  const std::lock_guard<std::mutex> hold(lock_);
  ready_ = true;
  SwipeIfReady();
}

void SwipeOnEnter::SwipeIfReady() {
  if (!ready_ || held_ == 0) return;
  ready_ = false;
  --held_;
  swipe_();
}

}  // namespace tavrel
