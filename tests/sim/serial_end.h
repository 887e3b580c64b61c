// The link's end of a pseudo terminal in the tests: a plain file descriptor
// opened the way the serial link opens a port (raw, exclusive) and closed the
// way it closes one, the exclusive mode given up first: the mode belongs to
// the terminal, which the simulator's side keeps, and would refuse the next
// open by anyone but root.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

class SerialEnd {
 public:
  explicit SerialEnd(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    ioctl(fd_, TIOCEXCL);
    flock(fd_, LOCK_EX | LOCK_NB);
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  ~SerialEnd() {
    if (fd_ < 0) return;
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  SerialEnd(const SerialEnd&) = delete;
  SerialEnd& operator=(const SerialEnd&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const std::vector<uint8_t>& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until `done` says so or `timeoutMs` passes. `hungUp` tells whether
  // the other end went away.
  std::vector<uint8_t> ReadUntil(const std::function<bool(const std::vector<uint8_t>&)>& done, int timeoutMs,
                                 bool* hungUp = nullptr) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (hungUp) *hungUp = false;
    while (!done(got)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buffer[512];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        got.insert(got.end(), buffer, buffer + n);
      } else if (n == 0 || errno != EAGAIN) {
        if (hungUp) *hungUp = true;
        break;
      }
    }
    return got;
  }
  std::vector<uint8_t> ReadCount(size_t count, int timeoutMs, bool* hungUp = nullptr) {
    return ReadUntil([count](const std::vector<uint8_t>& got) { return got.size() >= count; }, timeoutMs, hungUp);
  }

 private:
  int fd_ = -1;
};

}  // namespace tavrel
