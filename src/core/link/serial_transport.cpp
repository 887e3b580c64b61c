#include "link/serial_transport.h"

#include <chrono>
#include <thread>

#include "protocol/exchange.h"

namespace tavrel {

namespace {

constexpr int kDumpIndent = 5;
// How long one pass of the wait blocks on the port when nothing has come:
// short enough that window messages are still handled some two hundred times a
// second, long enough that the wait does not keep a processor busy. Input ends
// the block at once, so a reply is taken as soon as its last byte is there.
constexpr int kWaitSliceMs = 5;

}  // namespace

int SerialTransport::Send(std::span<const uint8_t> frame, ExchangeControl& /*control*/) {
  // A port that has hung up (its reader or adapter went away) refuses the
  // write: it is not open any more, and nothing was sent.
  const PortWrite written = port_.Write(frame.data(), frame.size());
  if (written.Error == WriteError::Gone) return ERR_PORT_NOT_OPEN;
  port_.Log().Dump(frame.data(), frame.size(), kDumpIndent, "Send {} Byte", frame.size());
  // What came before the command was discarded with the queues: the reply
  // is read once the port tells that input is waiting.
  inputSignalled_ = false;
  return written.Error == WriteError::None && written.Written == frame.size() ? 0 : ERR_SEND_FAILED;
}

int SerialTransport::Receive(std::span<uint8_t> into, size_t& count, ExchangeControl& /*control*/) {
  count = 0;
  if (!port_.IsOpen()) return ERR_PORT_NOT_OPEN;
  if (into.empty() || !inputSignalled_) return 0;  // a full stream takes nothing more
  const int n = port_.Read(into.data(), into.size());
  if (n < 0) return n;
  count = static_cast<size_t>(n);
  // A read that filled the room may have left more; otherwise the next
  // read waits for the port to tell of more.
  inputSignalled_ = count == into.size();
  return 0;
}

int SerialTransport::AwaitInput(bool streamFull, ExchangeControl& /*control*/) {
  if (streamFull) {
    // Nothing more is read, so waiting input would end no pause; a port that
    // has gone away still ends the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
    return port_.WaitInput(0) == PortInput::Gone ? ERR_PORT_NOT_OPEN : 0;
  }
  switch (port_.WaitInput(kWaitSliceMs)) {
    case PortInput::Gone:
      return ERR_PORT_NOT_OPEN;
    case PortInput::Waiting:
      inputSignalled_ = true;
      break;
    case PortInput::Quiet:
      break;
  }
  return 0;
}

void SerialTransport::ReplyFound(std::span<const uint8_t> stream) {
  port_.Log().Dump(stream.data(), stream.size(), kDumpIndent, "Receive {} Byte", stream.size());
}

}  // namespace tavrel
