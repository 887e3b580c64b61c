// The bytes waiting at a serial port, seen from beside the connection that
// holds it: a descriptor on the same terminal, opened before the connection
// takes the port for its exclusive use (after that, other opens are refused).
// It never reads, so every byte stays for the holder.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavrel {

class SerialInputWatch {
 public:
  explicit SerialInputWatch(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~SerialInputWatch() {
    if (fd_ >= 0) close(fd_);
  }
  SerialInputWatch(const SerialInputWatch&) = delete;
  SerialInputWatch& operator=(const SerialInputWatch&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // The count of bytes waiting at the port, or -1 when it cannot be asked (the
  // terminal has hung up).
  int Waiting() const {
    int waiting = 0;
    return ioctl(fd_, FIONREAD, &waiting) == 0 ? waiting : -1;
  }

  // Waits until exactly `count` bytes are waiting: bytes that the simulated
  // reader has written reach the port's side a moment later.
  bool WaitFor(int count) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Waiting() != count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace tavrel
