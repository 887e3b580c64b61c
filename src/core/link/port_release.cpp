#include "link/port_release.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace tavrel {

namespace {

// Descriptor + 1 in each used place, 0 in a free one, so that the table starts
// out free without any code running. A signal handler can reach nothing but
// program-wide state, hence this table; lock-free atomics keep it safe to read
// there.
std::array<std::atomic<int>, 64> heldPorts;
static_assert(std::atomic<int>::is_always_lock_free);

void ReleaseHeldPortsAndEnd(int number) {
  for (std::atomic<int>& place : heldPorts) {
    const int entry = place.exchange(0);
    if (entry == 0) continue;
    ioctl(entry - 1, TIOCNXCL);
    close(entry - 1);
  }
  // The handler was installed with SA_RESETHAND: the default action is back,
  // and the signal raised again ends the program once the handler returns.
  raise(number);
}

}  // namespace

void RememberHeldPort(int fd) {
  for (std::atomic<int>& place : heldPorts) {
    int expected = 0;
    if (place.compare_exchange_strong(expected, fd + 1)) return;
  }
}

void ForgetHeldPort(int fd) {
  for (std::atomic<int>& place : heldPorts) {
    int expected = fd + 1;
    if (place.compare_exchange_strong(expected, 0)) return;
  }
}

void ReleasePortsOnEndingSignals() {
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction release {};
    release.sa_handler = ReleaseHeldPortsAndEnd;
    release.sa_flags = SA_RESETHAND;
    sigemptyset(&release.sa_mask);
    sigaction(number, &release, nullptr);
  }
}

}  // namespace tavrel
