#include "protocol/exchange.h"

#include <chrono>
#include <span>
#include <thread>

#include "diag/log.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"
#include "protocol/frame.h"
#include "protocol/message_pump.h"
#include "protocol/tick.h"

namespace {

constexpr size_t kReceiveBufferSize = 1024;
constexpr int kDumpIndent = 5;
// How long one pass of the serial wait blocks on the port when nothing has come:
// short enough that window messages are still handled some two hundred times a
// second, long enough that the wait does not keep a processor busy. Input ends
// the block at once, so a reply is taken as soon as its last byte is there.
constexpr int kWaitSliceMs = 5;

int SendOverSerial(const uint8_t* frame, size_t size, uint32_t timeoutMs) {
  if (!ComHandle) return ERR_PORT_NOT_OPEN;
  const int written = ComWrite(frame, size);
  LogHexDump(frame, size, kDumpIndent, "Send %d Byte", static_cast<int>(size));
  if (written != static_cast<int>(size)) return ERR_SEND_FAILED;
  return ComWaitReply(timeoutMs);
}

}  // namespace

int SendCommand(uint8_t command, const uint8_t* data, size_t count, uint32_t timeoutMs) {
  if (ActiveInterface == INTERFACE_NONE) return ERR_NO_INTERFACE;
  if (count > kMaxCommandData) return ERR_ABORTED;
  CommandFrame frame;
  const std::span<const uint8_t> payload = count == 0 ? std::span<const uint8_t>() : std::span(data, count);
  const size_t size = BuildCommandFrame(command, payload, frame);
  switch (ActiveInterface) {
    case INTERFACE_COM:
      return SendOverSerial(frame.data(), size, timeoutMs);
    case INTERFACE_USB_HID:
      return HidTransfer(frame.data(), size, static_cast<int32_t>(timeoutMs));
    default:
      return ERR_NO_INTERFACE;
  }
}

int ComWaitReply(uint32_t timeoutMs) {
  AbortWait = 0;
  if (!ComHandle) return ERR_PORT_NOT_OPEN;
  const uint32_t start = TickCount();
  uint8_t received[kReceiveBufferSize];
  size_t count = 0;
  for (;;) {
    PumpMessages();
    if (static_cast<uint32_t>(TickCount() - start) > timeoutMs) return ERR_TIMEOUT;
    if (AbortWait != 0) {
      AbortWait = 0;
      return ERR_ABORTED;
    }
    if (!ComHandle) return ERR_PORT_NOT_OPEN;
    // A full buffer takes nothing more; the time limit then ends the wait.
    const int n = count < kReceiveBufferSize ? ComRead(ComHandle.get(), received + count, kReceiveBufferSize - count) : 0;
    if (n > 0) {
      count += static_cast<size_t>(n);
      if (ParseReplyFrame(std::span<const uint8_t>(received, count))) {
        LogHexDump(received, count, kDumpIndent, "Receive %d Byte", static_cast<int>(count));
        return 0;
      }
      continue;  // more may already be waiting
    }
    if (count < kReceiveBufferSize) {
      ComWaitInput(ComHandle.get(), kWaitSliceMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
    }
  }
}
