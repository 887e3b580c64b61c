#include "link/serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "link/port_path.h"
#include "protocol/exchange.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Whether the input runs at the output speed: CIBAUD holds no speed of its
// own (B0), or the output's. cfgetispeed cannot tell, as it reads the output
// speed's field.
bool InputAtOutputSpeed(const termios& settings) {
  constexpr tcflag_t kInputSpeedShift = CIBAUD / CBAUD;
  const tcflag_t input = (settings.c_cflag & CIBAUD) / kInputSpeedShift;
  return input == B0 || input == (settings.c_cflag & CBAUD);
}

// Raw 9600 8N1 with reads that return at once. Raw is cfmakeraw's set: no line
// editing, echo, signals, character translation or output processing, and no
// XON/XOFF on output either, since that would swallow 0x11 and 0x13 bytes of a
// binary reply. Hardware flow control, input XON/XOFF and the modem-line flags
// (CLOCAL, HUPCL) stay as the driver had them.
bool ApplyLineSettings(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  settings.c_cflag |= CS8 | CREAD;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, B9600) != 0 || cfsetospeed(&settings, B9600) != 0) return false;
  // The terminal keeps a separate input speed in CIBAUD, which cfsetispeed
  // leaves as it was (it sets the output speed's field): cleared, the input
  // runs at the output speed.
  settings.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;

  // tcsetattr succeeds when any part of the change took: check the parts we need.
  termios applied{};
  if (tcgetattr(fd, &applied) != 0) return false;
  return cfgetospeed(&applied) == B9600 && InputAtOutputSpeed(applied) && (applied.c_cflag & CSIZE) == CS8 &&
         (applied.c_cflag & (PARENB | CSTOPB)) == 0 && (applied.c_lflag & ICANON) == 0;
}

// The count of bytes waiting, or -1 when the port can no longer be asked.
int WaitingOn(int fd) {
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return -1;
  return std::max(waiting, 0);
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Whether a failed read or write says that the port has gone away (hung up,
// or its device removed).
bool PortGone(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

// Writes all of `bytes`, waiting for room after partial writes, until the
// deadline: the count written, or -1 when a write fails (errno tells why).
int WriteWhole(int fd, const uint8_t* bytes, size_t count, Clock::time_point deadline) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    pollfd room{fd, POLLOUT, 0};
    if (poll(&room, 1, left) < 0 && errno != EINTR) return -1;
  }
  return static_cast<int>(done);
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      log_(std::move(other.log_)),
      found_(std::exchange(other.found_, std::nullopt)),
      foundSpeeds_(std::exchange(other.foundSpeeds_, std::nullopt)),
      writeLimit_(other.writeLimit_),
      read_(std::move(other.read_)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    log_ = std::move(other.log_);
    found_ = std::exchange(other.found_, std::nullopt);
    foundSpeeds_ = std::exchange(other.foundSpeeds_, std::nullopt);
    writeLimit_ = other.writeLimit_;
    read_ = std::move(other.read_);
  }
  return *this;
}

int SerialPort::Close() {
  if (fd_ < 0) return 0;
  // Other programs (a console on the port, a terminal's user) find it as it
  // was; a port that has gone away takes no settings, which changes nothing.
  if (found_) (void)tcsetattr(fd_, TCSANOW, &*found_);
  // A speed that has no B-code (250000) is not in the termios settings, which
  // leave such a port at the speed it ran at here: it is put back after them.
  if (foundSpeeds_) {
    const std::optional<LineSpeeds> now = ReadLineSpeeds(fd_);
    if (now && (now->Input != foundSpeeds_->Input || now->Output != foundSpeeds_->Output)) {
      (void)SetLineSpeeds(fd_, *foundSpeeds_);
    }
  }
  const int result = ClosePortExclusive(fd_);
  fd_ = -1;
  return result;
}

SerialOpenResult SerialPort::Open(std::string_view name, DiagnosticLog log) {
  // A failure tells the errno left by the step that failed: cleared first,
  // so that a step that sets none leaves 0.
  errno = 0;
  SerialOpenResult result;
  const std::optional<std::string> path = ResolvePortPath(name);
  if (!path) {
    result.Error = SerialOpenError::NotAPortName;
    return result;
  }
  const int fd = OpenPortExclusive(*path, log);
  if (fd < 0) {
    result.Error = SerialOpenError::CannotOpen;
    result.Errno = errno;
    return result;
  }
  SerialPort port(fd, std::string(name), std::move(log));
  termios found{};
  if (tcgetattr(fd, &found) == 0) port.found_ = found;
  port.foundSpeeds_ = ReadLineSpeeds(fd);
  if (!ApplyLineSettings(fd)) {
    result.Error = SerialOpenError::LineSettings;
    result.Errno = errno;
    return result;
  }
  tcflush(fd, TCIOFLUSH);
  result.Port = std::move(port);
  return result;
}

int SerialPort::Read(uint8_t* buffer, size_t max) {
  if (fd_ < 0) return ERR_PORT_NOT_OPEN;
  // One read takes what is waiting, up to `max`: reads return at once. Only a
  // read that filled `max` asks how much more is waiting, for the log's
  // count, and only one that found nothing asks whether the port is still
  // there (a port that has hung up reads nothing, as an idle one does).
  if (max == 0) return WaitingOn(fd_) < 0 ? ERR_PORT_NOT_OPEN : 0;
  const ssize_t n = read_(fd_, buffer, max);
  if (n < 0 && errno != EAGAIN && errno != EINTR) return ERR_PORT_NOT_OPEN;
  if (n <= 0) return WaitingOn(fd_) < 0 ? ERR_PORT_NOT_OPEN : 0;
  int waiting = static_cast<int>(n);
  if (static_cast<size_t>(n) == max) waiting += std::max(WaitingOn(fd_), 0);
  log_.Entry("dwBytesRead = {}\n", waiting);
  return static_cast<int>(n);
}

PortWrite SerialPort::Write(const uint8_t* bytes, size_t count) {
  if (fd_ < 0) return {WriteError::Gone, 0, 0};
  const Clock::time_point deadline = Clock::now() + writeLimit_;
  tcflush(fd_, TCIOFLUSH);
  DiscardArrived();
  const int written = WriteWhole(fd_, bytes, count, deadline);
  if (written < 0) {
    const int error = errno;
    return {PortGone(error) ? WriteError::Gone : WriteError::Failed, error, 0};
  }
  return {WriteError::None, 0, static_cast<size_t>(written)};
}

int SerialPort::BytesWaiting() const {
  if (fd_ < 0) return ERR_PORT_NOT_OPEN;
  const int waiting = WaitingOn(fd_);
  return waiting < 0 ? ERR_PORT_NOT_OPEN : waiting;
}

void SerialPort::Purge() {
  if (fd_ < 0) return;
  tcflush(fd_, TCIOFLUSH);
  DiscardArrived();
}

// Reads away whatever arrived after the queues were discarded.
void SerialPort::DiscardArrived() {
  const int waiting = WaitingOn(fd_);
  if (waiting <= 0) return;
  std::vector<uint8_t> unwanted(static_cast<size_t>(waiting));
  // Nothing read here is wanted; a port that fails it fails the write or the
  // read that follows, which reports it.
  static_cast<void>(Read(unwanted.data(), unwanted.size()));
}

PortInput SerialPort::WaitInput(int timeoutMs) const {
  if (fd_ < 0) return PortInput::Gone;
  pollfd input{fd_, POLLIN, 0};
  const int ready = poll(&input, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? PortInput::Quiet : PortInput::Gone;
  if (ready == 0) return PortInput::Quiet;
  constexpr short kTrouble = POLLHUP | POLLERR | POLLNVAL;
  if ((input.revents & POLLIN) != 0 && (input.revents & kTrouble) == 0) return PortInput::Waiting;
  // Bytes that arrived before a hang-up are still read first.
  return WaitingOn(fd_) > 0 ? PortInput::Waiting : PortInput::Gone;
}

}  // namespace tavrel
