// The serial link's byte layer: a reader on a serial port, a thin layer over
// POSIX terminals. It knows nothing of frames. A port that has gone away (a
// hang-up, or a read or poll that fails) is reported as ERR_PORT_NOT_OPEN,
// never as silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "diag/log.h"

namespace tavrel {

// An open serial port: its descriptor, the name it was opened by, and the log
// its reads are noted in.
class ComPort {
 public:
  ComPort(int fd, std::string name, DiagnosticLog log) : fd_(fd), name_(std::move(name)), log_(std::move(log)) {}
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  int Descriptor() const { return fd_; }
  // The name given to OpenComPort, e.g. "ttyUSB0" or "/dev/pts/3".
  const std::string& Name() const { return name_; }
  const DiagnosticLog& Log() const { return log_; }
  // Closes the descriptor: 0, or -1 when closing it failed.
  int Close();

 private:
  int fd_;
  std::string name_;
  DiagnosticLog log_;
};

using ComPortHandle = std::unique_ptr<ComPort>;

// Fixed line settings and limits of the link.
inline constexpr int kComWriteTimeoutMs = 5000;  // for one whole write

// Opens a port by name ("ttyUSB0", at /dev/ttyUSB0) or by an absolute path
// under /dev/ (a pseudo terminal), for exclusive use, at 9600 baud, 8 data bits,
// no parity, 1 stop bit, raw, with reads that return at once; both queues are
// discarded. Flow control and modem-line settings stay as the driver had them.
// Null when the name is refused, the port cannot be opened or is held, or the
// settings cannot be applied; errno then tells why the open failed. The port
// notes its reads in `log` (none given: nowhere).
[[nodiscard]] ComPortHandle OpenComPort(std::string_view name, DiagnosticLog log = {});

// Closes the port in `holder` and empties it: 0 when closed or when there was
// none, -1 when closing failed.
int CloseComPort(ComPortHandle& holder);

// Reads at most `max` of the bytes waiting, without waiting for more. Returns
// the count read (0 when nothing was waiting), or ERR_PORT_NOT_OPEN for a null
// handle or a port that can no longer be read (hung up, or gone). Logs
// "dwBytesRead = %d\n" in the port's log with the number that was waiting
// whenever bytes were read; with a `max` of 0 nothing is read and nothing
// logged.
[[nodiscard]] int ComRead(const ComPort* handle, uint8_t* buffer, size_t max);

// What a write did.
enum class WriteError {
  None,    // written: all of it, or as much as the time allowed
  Failed,  // a write failed
  Gone,    // no port, or it has hung up or gone away
};
struct PortWrite {
  WriteError Error = WriteError::None;
  int Errno = 0;       // of the write that failed (0 with no port)
  size_t Written = 0;  // with None: the count written
};

// Discards everything waiting in both directions, then writes the whole buffer
// within kComWriteTimeoutMs; fewer bytes are written when the time runs out.
[[nodiscard]] PortWrite ComWrite(const ComPort* handle, const uint8_t* bytes, size_t count);

// The number of bytes waiting to be read, or ERR_PORT_NOT_OPEN for a null
// handle or a port that can no longer be asked.
[[nodiscard]] int ComInQueue(const ComPort* handle);

// Discards everything waiting in both directions.
void ComPurge(const ComPort* handle);

// What a wait for input found.
enum class PortInput { Waiting, Quiet, Gone };

// Blocks until input is waiting on `handle` or `timeoutMs` has passed. Gone
// when the port has hung up or fails (its other end or its adapter went away)
// and nothing is left to read.
[[nodiscard]] PortInput ComWaitInput(const ComPort* handle, int timeoutMs);

}  // namespace tavrel
