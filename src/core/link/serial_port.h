// The serial link's byte layer: a reader on a serial port, a thin layer over
// POSIX terminals. It knows nothing of frames. A port that has gone away (a
// hang-up, or a read or poll that fails) is reported as ERR_PORT_NOT_OPEN,
// never as silence.
#pragma once

#include <termios.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "diag/log.h"
#include "link/line_speed.h"

namespace tavrel {

// Fixed line settings and limits of the link.
inline constexpr int kSerialWriteTimeoutMs = 5000;  // for one whole write

// What a write did.
enum class WriteError {
  None,    // written: all of it, or as much as the time allowed
  Failed,  // a write failed
  Gone,    // the port is closed, or it has hung up or gone away
};
struct PortWrite {
  WriteError Error = WriteError::None;
  int Errno = 0;       // of the write that failed (0 when the port is closed)
  size_t Written = 0;  // with None: the count written
};

// What a wait for input found.
enum class PortInput { Waiting, Quiet, Gone };

// Why a port did not open.
enum class SerialOpenError {
  None,
  NotAPortName,  // the name leads to no device under /dev/
  CannotOpen,    // the device would not open, is not a terminal, or is held
  LineSettings,  // it opened, but its line settings could not be applied
};

struct SerialOpenResult;

// The call that reads a port's bytes, as read(2) does.
using PortReadFunction = std::function<ssize_t(int fd, void* into, size_t count)>;

// An open serial port: its descriptor and the name it was opened by. Once
// closed (or moved from) it is a port that is not open: reads and asks give
// ERR_PORT_NOT_OPEN, a write and a wait find it Gone, a purge does nothing.
class SerialPort {
 public:
  // Opens a port by name ("ttyUSB0", at /dev/ttyUSB0) or by an absolute path
  // under /dev/ (a pseudo terminal), for exclusive use, at 9600 baud, 8 data
  // bits, no parity, 1 stop bit, raw, with reads that return at once; both
  // queues are discarded. Flow control and modem-line settings stay as the
  // driver had them; closing gives the port back with the settings it had.
  // The port notes its reads in `log` (none given: nowhere).
  [[nodiscard]] static SerialOpenResult Open(std::string_view name, DiagnosticLog log = {});

  ~SerialPort();
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // -1 once closed.
  int Descriptor() const { return fd_; }
  // The name given to Open, e.g. "ttyUSB0" or "/dev/pts/3".
  const std::string& Name() const { return name_; }
  // Where its reads, and the transport's frames, are noted.
  const DiagnosticLog& Log() const { return log_; }
  // Puts back the line settings the port had before it was opened, and
  // closes the descriptor: 0, or -1 when closing it failed; 0 when it was
  // closed already.
  int Close();

  // Reads at most `max` of the bytes waiting, without waiting for more.
  // Returns the count read (0 when nothing was waiting), or ERR_PORT_NOT_OPEN
  // for a port that is closed or can no longer be read (hung up, or gone).
  // Logs "dwBytesRead = %d\n" in the port's log with the number that was
  // waiting whenever bytes were read; with a `max` of 0 nothing is read and
  // nothing logged.
  [[nodiscard]] int Read(uint8_t* buffer, size_t max);
  // The call Read makes (read(2) unless set), for reads cut short or interrupted.
  void SetReadFunction(PortReadFunction read) { read_ = std::move(read); }

  // Discards everything waiting in both directions, then writes the whole
  // buffer within the write limit (kSerialWriteTimeoutMs unless set); fewer
  // bytes are written when the time runs out.
  [[nodiscard]] PortWrite Write(const uint8_t* bytes, size_t count);
  void SetWriteLimit(std::chrono::milliseconds limit) { writeLimit_ = limit; }

  // The number of bytes waiting to be read, or ERR_PORT_NOT_OPEN for a port
  // that is closed or can no longer be asked.
  [[nodiscard]] int BytesWaiting() const;

  // Discards everything waiting in both directions.
  void Purge();

  // Blocks until input is waiting or `timeoutMs` has passed. Gone when the
  // port is closed, or has hung up or fails (its other end or its adapter
  // went away) and nothing is left to read.
  [[nodiscard]] PortInput WaitInput(int timeoutMs) const;

 private:
  SerialPort(int fd, std::string name, DiagnosticLog log) : fd_(fd), name_(std::move(name)), log_(std::move(log)) {}
  void DiscardArrived();

  int fd_;
  std::string name_;
  DiagnosticLog log_;
  std::optional<termios> found_;  // the line settings the port had when it was opened
  std::optional<LineSpeeds> foundSpeeds_;  // and its exact speeds, which termios cannot carry
  std::chrono::milliseconds writeLimit_{kSerialWriteTimeoutMs};
  PortReadFunction read_ = ::read;
};

// What SerialPort::Open gave: the open port, or why there is none.
struct SerialOpenResult {
  std::optional<SerialPort> Port;  // empty when the open failed
  SerialOpenError Error = SerialOpenError::None;
  // With a failure: the errno of the step that failed (ENOENT, EACCES, EBUSY,
  // ...); 0 when the system gave none, e.g. for settings that did not take.
  int Errno = 0;

  bool Opened() const { return Port.has_value(); }
};

}  // namespace tavrel
