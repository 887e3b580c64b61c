// The far end of a pseudo terminal, standing in for a reader: the link opens
// SlavePath() as its serial port, the test talks through the master side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

using Bytes = std::vector<uint8_t>;

class PtyPeer {
 public:
  PtyPeer();  // check Ready() before use
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool Ready() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }

  void Send(const Bytes& bytes);
  // Whatever the link has written so far, without waiting.
  Bytes TakeAvailable();
  // Collects what the link writes until `count` bytes have come or `timeoutMs` passed.
  Bytes Receive(size_t count, int timeoutMs = 1000);
  // The peer goes away: the link's reads and writes then fail.
  void Vanish();

 private:
  int master_ = -1;
  std::string slavePath_;
};

// Polls `condition` every millisecond until it holds or `timeoutMs` has passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 1000);

// A well-formed reply frame, built independently of the codec under test.
Bytes ReplyFrame(uint8_t status, const Bytes& data = {});

}  // namespace tavrel
