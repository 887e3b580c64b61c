#include "ctl/reader_return.h"

#include <poll.h>

#include <chrono>
#include <thread>

#include "reader/presence_follower.h"

namespace tavrel {

namespace {

constexpr int kStopCheckMs = 100;

}  // namespace

bool WaitForReturn(ReaderConnection& link, const std::function<bool()>& stop) {
  PresenceFollower follower(link);
  follower.WatchLostPort();

  using Clock = std::chrono::steady_clock;
  auto nextLook = Clock::now();
  while (!stop()) {
    const bool due = Clock::now() >= nextLook;
    bool news = false;
    if (!due) {
      pollfd wait{follower.Descriptor(), POLLIN, 0};
      if (wait.fd >= 0) {
        news = poll(&wait, 1, kStopCheckMs) > 0;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
      }
    }
    if (!due && !news) continue;
    if (due) nextLook = Clock::now() + std::chrono::milliseconds(kDeviceRescanIntervalMs);
    if (follower.Follow().Change == ReaderConnection::PresenceChange::Returned) return true;
  }
  return false;
}

}  // namespace tavrel
