// The simulated reader on a pseudo terminal: the link opens the slave end (see
// SlavePath, or the symbolic link kept at LinkPath) as it would a serial port,
// and a thread of this object serves the reader model on the master end. It
// can be unplugged and plugged in again like a USB serial adapter.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/reader_model.h"

namespace tavrel {

struct PtyReaderOptions {
  bool wireTime = false;  // pace bytes like a 9600-baud line, about 1.04 ms a byte, both ways
};

class PtyReader {
 public:
  // With a `linkPath`, a symbolic link kept there points at the serial end
  // while the reader is plugged in, and is removed when it goes. A file other
  // than a symbolic link at that path is never replaced: Start() then fails
  // (EEXIST). With a `memory`, the record is the one it keeps for every front
  // of the same reader.
  explicit PtyReader(PtyReaderOptions options = {}, std::string linkPath = {},
                     std::shared_ptr<ReaderMemory> memory = std::make_shared<ReaderMemory>());
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // Opens the pseudo terminal (raw mode), points the link at it, and starts
  // serving. False on failure, with errno set.
  bool Start();
  // Ends the serving thread; the pseudo terminal stays open (no more answers).
  void Stop();
  // The device disappears (is unplugged): serving ends and the master end is
  // closed, so the link's reads and writes fail and it sees a hang-up.
  // SlavePath() and the link no longer exist afterwards.
  void Vanish();
  // The device is plugged in again, on a new pseudo terminal (a new
  // SlavePath()) with the link pointed at it; the model keeps its record and
  // faults, and the frames received so far are kept. A reader still present is
  // unplugged first. False, with errno set, when no pseudo terminal can be had.
  bool Replug();

  // The path of the serial end, e.g. /dev/pts/5; empty before Start().
  const std::string& SlavePath() const { return slavePath_; }
  // Where the link is kept; empty when none is.
  const std::string& LinkPath() const { return linkPath_; }
  // False once the device has vanished (by Vanish() or by the vanish fault).
  bool Present() const { return present_; }

  // Sends the card's bytes as the reader formats them now.
  void Swipe(const SimCard& card);
  // Sends raw bytes on the serial line (garbage, stray card data).
  void SendRaw(std::vector<uint8_t> bytes);

  // Thread-safe access to the model's state.
  WorkParam Record();
  void SetRecord(const WorkParam& record);
  ReaderFaults Faults();
  void SetFaults(ReaderFaults faults);
  // The whole command frames received so far, in order: all of them, or in a
  // long session the last kKeptCommandFrames, so that serving never piles up memory.
  std::vector<std::vector<uint8_t>> ReceivedFrames();
  // How many whole command frames have been received since the reader was made.
  size_t ReceivedFrameCount();
  // Waits until the queued swipes and raw sends have been written and no
  // answer is in progress; false when that takes longer than timeoutMs.
  bool WaitIdle(uint32_t timeoutMs);

 private:
  void Serve();
  void HandleInput();
  void SendOutbox();
  bool Send(const std::vector<uint8_t>& bytes);
  bool PauseMicroseconds(int64_t us);
  void RunPlan(const ReplyPlan& plan);
  void CloseMaster();
  bool PointLink();
  void RemoveLink();
  void Wake();
  void SetBusy(bool busy);

  PtyReaderOptions options_;
  std::string linkPath_;
  int master_ = -1;
  int wakeFd_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> present_{false};

  std::mutex mutex_;  // guards everything below
  std::condition_variable idle_;
  std::condition_variable stopWake_;
  ReaderModel model_;
  CommandSplitter splitter_;
  std::vector<std::vector<uint8_t>> received_;
  size_t receivedCount_ = 0;
  std::chrono::steady_clock::time_point lastInput_;
  std::deque<std::vector<uint8_t>> outbox_;
  bool busy_ = false;
};

}  // namespace tavrel
