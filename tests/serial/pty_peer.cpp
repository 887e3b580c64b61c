#include "tests/serial/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavrel {

PtyPeer::PtyPeer() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0) return;
  const char* name = ptsname(master);
  if (grantpt(master) != 0 || unlockpt(master) != 0 || name == nullptr) {
    close(master);
    return;
  }
  // Raw from the start, so that bytes sent before the link opens count as waiting.
  termios settings{};
  tcgetattr(master, &settings);
  cfmakeraw(&settings);
  tcsetattr(master, TCSANOW, &settings);
  master_ = master;
  slavePath_ = name;
}

PtyPeer::~PtyPeer() { Vanish(); }

void PtyPeer::Send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      pollfd room{master_, POLLOUT, 0};
      if (poll(&room, 1, 1000) <= 0) return;
    }
  }
}

Bytes PtyPeer::TakeAvailable() {
  Bytes taken;
  uint8_t chunk[512];
  ssize_t n;
  while ((n = read(master_, chunk, sizeof chunk)) > 0) taken.insert(taken.end(), chunk, chunk + n);
  return taken;
}

Bytes PtyPeer::Receive(size_t count, int timeoutMs) {
  Bytes taken;
  WaitFor(
      [&] {
        const Bytes more = TakeAvailable();
        taken.insert(taken.end(), more.begin(), more.end());
        return taken.size() >= count;
      },
      timeoutMs);
  return taken;
}

void PtyPeer::Vanish() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Bytes ReplyFrame(uint8_t status, const Bytes& data) {
  const size_t length = data.size() + 1;
  Bytes frame = {0x02, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF), status};
  frame.insert(frame.end(), data.begin(), data.end());
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  frame.push_back(0x03);
  return frame;
}

}  // namespace tavrel
