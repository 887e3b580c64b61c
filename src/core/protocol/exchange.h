// The command exchange: the one way to ask the reader for anything. Builds a
// command frame, sends it over the open transport, waits for the reply within
// a time limit while window messages keep flowing, and returns the code with
// the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/exchange_control.h"
#include "protocol/frame.h"
#include "protocol/transport.h"

namespace tavrel {

// Return codes of the exchange.
enum : int {
  ERR_ABORTED = -2,
  ERR_PORT_NOT_OPEN = -100,
  ERR_TIMEOUT = -101,
  ERR_SEND_FAILED = -102,
  ERR_REPLY_LENGTH = -104,  // set by callers that check the reply's data count
  ERR_NO_INTERFACE = -105,
};

// The command table.
inline constexpr uint8_t CMD_GET_VERSION = 0xF1;
inline constexpr uint8_t CMD_SET_DEFAULT = 0x0D;
inline constexpr uint8_t CMD_WRITE_WORKPARAM = 0x0E;
inline constexpr uint8_t CMD_READ_WORKPARAM = 0x0F;
inline constexpr uint32_t kVersionTimeoutMs = 200;
inline constexpr uint32_t kCommandTimeoutMs = 2000;
inline constexpr uint16_t kVersionReplyLength = 52;

// What one exchange gave: 0 with the reply (whose Status tells whether the
// reader carried the command out), or an exchange code.
struct ExchangeResult {
  int Code = ERR_NO_INTERFACE;
  tavrel::Reply Reply;
  // With ERR_TIMEOUT: bytes of a reply came, but never a valid frame (a wrong
  // check byte, a frame cut short), as opposed to no reply at all.
  bool Garbled = false;

  // The code, or the reader's status when the exchange worked but the reader
  // refused: what the status line shows after "Ret = ".
  int CodeOrStatus() const { return Code == 0 && Reply.Status != 0 ? Reply.Status : Code; }
};

// Sends `command` with `data` over `transport` (ERR_NO_INTERFACE when null) and
// waits up to `timeoutMs` for the reply. A limit of 0 sends only. Data longer
// than a frame holds give ERR_ABORTED and send nothing. The control is busy
// for the whole exchange.
[[nodiscard]] ExchangeResult SendCommand(Transport* transport, ExchangeControl& control, uint8_t command,
                           std::span<const uint8_t> data, uint32_t timeoutMs);

// The one wait for a reply frame: passes over what the transport takes until
// a frame parses into `reply` (0), the time limit has passed (ERR_TIMEOUT), the
// abort flag is raised (ERR_ABORTED, the flag cleared), the device is reported
// lost (ERR_PORT_NOT_OPEN) or the transport fails (its code). At most 1024
// bytes are collected.
// `garbled` (when given) tells, with ERR_TIMEOUT, that a start byte came.
[[nodiscard]] int WaitForReply(Transport& transport, ExchangeControl& control, uint32_t timeoutMs, Reply& reply,
                 bool* garbled = nullptr);

}  // namespace tavrel
