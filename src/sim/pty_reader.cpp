#include "sim/pty_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace tavrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One byte at 9600 baud with start and stop bits: 10 bits.
constexpr int64_t kByteWireMicroseconds = 1042;
// While nobody holds the serial end open the master reports a hang-up at once;
// this is how long to rest before looking again.
constexpr int kHangUpRestMs = 5;
constexpr int64_t kVanishGraceMs = 100;

}  // namespace

PtyReader::PtyReader(PtyReaderOptions options, std::string linkPath, std::shared_ptr<ReaderMemory> memory)
    : options_(options), linkPath_(std::move(linkPath)), model_(std::move(memory)) {}

PtyReader::~PtyReader() {
  Stop();
  CloseMaster();
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool PtyReader::Start() {
  if (master_ >= 0) return false;
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return false;
  char name[128];
  termios settings{};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0 ||
      tcgetattr(master_, &settings) != 0) {
    CloseMaster();
    return false;
  }
  // Raw bytes on the serial end, whatever the link asks for later.
  cfmakeraw(&settings);
  cfsetspeed(&settings, B9600);
  if (tcsetattr(master_, TCSANOW, &settings) != 0) {
    CloseMaster();
    return false;
  }
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    CloseMaster();
    return false;
  }
  slavePath_ = name;
  if (!PointLink()) {
    const int error = errno;
    CloseMaster();
    errno = error;
    return false;
  }
  stopping_ = false;
  present_ = true;
  thread_ = std::thread(&PtyReader::Serve, this);
  return true;
}

void PtyReader::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopWake_.notify_all();
  }
  Wake();
  thread_.join();
  SetBusy(false);
}

void PtyReader::Vanish() {
  Stop();
  CloseMaster();
}

bool PtyReader::Replug() {
  Vanish();
  {
    std::lock_guard lock(mutex_);
    splitter_.Clear();
  }
  return Start();
}

bool PtyReader::PointLink() {
  const std::string& link = linkPath_;
  if (link.empty()) return true;
  struct stat info {};
  if (lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      errno = EEXIST;
      return false;
    }
    if (unlink(link.c_str()) != 0) return false;
  }
  return symlink(slavePath_.c_str(), link.c_str()) == 0;
}

// Removes the link while it points at this serial end, and leaves alone one
// that someone has pointed elsewhere.
void PtyReader::RemoveLink() {
  const std::string& link = linkPath_;
  if (link.empty() || slavePath_.empty()) return;
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length > 0 && std::string_view(target, static_cast<size_t>(length)) == slavePath_) unlink(link.c_str());
}

void PtyReader::CloseMaster() {
  // Gone before the line hangs up, so whoever sees the hang-up sees it gone.
  present_ = false;
  RemoveLink();
  if (master_ >= 0) close(master_);
  master_ = -1;
  std::lock_guard lock(mutex_);
  outbox_.clear();
  idle_.notify_all();
}

void PtyReader::Wake() {
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
  }
}

void PtyReader::SetBusy(bool busy) {
  std::lock_guard lock(mutex_);
  busy_ = busy;
  if (!busy) idle_.notify_all();
}

void PtyReader::Swipe(const SimCard& card) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    bytes = model_.SwipeBytes(card);
  }
  SendRaw(std::move(bytes));
}

void PtyReader::SendRaw(std::vector<uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!present_) return;
    outbox_.push_back(std::move(bytes));
  }
  Wake();
}

WorkParam PtyReader::Record() {
  std::lock_guard lock(mutex_);
  return model_.Record();
}

void PtyReader::SetRecord(const WorkParam& record) {
  std::lock_guard lock(mutex_);
  model_.SetRecord(record);
}

ReaderFaults PtyReader::Faults() {
  std::lock_guard lock(mutex_);
  return model_.Faults();
}

void PtyReader::SetFaults(ReaderFaults faults) {
  std::lock_guard lock(mutex_);
  model_.SetFaults(std::move(faults));
}

std::vector<std::vector<uint8_t>> PtyReader::ReceivedFrames() {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t PtyReader::ReceivedFrameCount() {
  std::lock_guard lock(mutex_);
  return receivedCount_;
}

bool PtyReader::WaitIdle(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return outbox_.empty() && !busy_; });
}

void PtyReader::Serve() {
  while (!stopping_ && master_ >= 0) {
    SendOutbox();
    if (stopping_ || master_ < 0) break;
    pollfd fds[2] = {{master_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      HandleInput();
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      pollfd wake{wakeFd_, POLLIN, 0};
      poll(&wake, 1, kHangUpRestMs);
    }
  }
}

void PtyReader::SendOutbox() {
  while (true) {
    std::vector<uint8_t> bytes;
    {
      std::lock_guard lock(mutex_);
      if (outbox_.empty()) return;
      bytes = std::move(outbox_.front());
      outbox_.pop_front();
      busy_ = true;
    }
    Send(bytes);
    SetBusy(false);
    if (stopping_) return;
  }
}

void PtyReader::HandleInput() {
  uint8_t buffer[512];
  const ssize_t count = read(master_, buffer, sizeof buffer);
  if (count <= 0) {
    // The serial end was closed with nothing left to read: rest a little.
    if (count < 0 && errno == EIO) {
      pollfd wake{wakeFd_, POLLIN, 0};
      poll(&wake, 1, kHangUpRestMs);
    }
    return;
  }
  SetBusy(true);
  if (options_.wireTime && !PauseMicroseconds(count * kByteWireMicroseconds)) return;
  std::vector<ReplyPlan> plans;
  {
    std::lock_guard lock(mutex_);
    const auto now = SteadyClock::now();
    if (now - lastInput_ > std::chrono::milliseconds(kPartialFrameDropMs)) splitter_.Clear();
    lastInput_ = now;
    for (auto& frame : splitter_.Feed({buffer, static_cast<size_t>(count)})) {
      plans.push_back(model_.Respond(frame));
      received_.push_back(std::move(frame));
      if (received_.size() > kKeptCommandFrames) received_.erase(received_.begin());
      ++receivedCount_;
    }
  }
  for (const ReplyPlan& plan : plans) {
    RunPlan(plan);
    if (stopping_ || master_ < 0) return;
  }
  SetBusy(false);
}

void PtyReader::RunPlan(const ReplyPlan& plan) {
  for (const PlanStep& step : plan.steps) {
    if (!PauseMicroseconds(int64_t{step.delayMs} * 1000)) return;
    if (step.card) {
      std::vector<uint8_t> bytes;
      {
        std::lock_guard lock(mutex_);
        bytes = model_.SwipeBytes(*step.card);
      }
      Send(bytes);
    } else {
      Send(step.bytes);
    }
  }
  if (plan.vanish) {
    // Closing the master discards what the serial end has not read yet: give
    // the link a moment to take the part of the answer that was sent.
    PauseMicroseconds(kVanishGraceMs * 1000);
    stopping_ = true;
    CloseMaster();
    SetBusy(false);
  }
}

// Waits the given time or until Stop(). False when stopping.
bool PtyReader::PauseMicroseconds(int64_t us) {
  if (us <= 0) return !stopping_;  // no pause: don't pay a timed wait's slack
  const auto deadline = SteadyClock::now() + std::chrono::microseconds(us);
  std::unique_lock lock(mutex_);
  return !stopWake_.wait_until(lock, deadline, [this] { return stopping_.load(); });
}

// Writes the bytes, one by one at wire pace when asked to. False when the
// master end could not take them (closed, or stopping).
bool PtyReader::Send(const std::vector<uint8_t>& bytes) {
  const auto start = SteadyClock::now();
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (stopping_ || master_ < 0) return false;
    size_t chunk = bytes.size() - sent;
    if (options_.wireTime) {
      const auto due = start + std::chrono::microseconds(kByteWireMicroseconds * static_cast<int64_t>(sent + 1));
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - SteadyClock::now()).count();
      if (left > 0 && !PauseMicroseconds(left)) return false;
      chunk = 1;
    }
    const ssize_t written = write(master_, bytes.data() + sent, chunk);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      pollfd out{master_, POLLOUT, 0};
      poll(&out, 1, 10);
    } else if (written < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace tavrel
