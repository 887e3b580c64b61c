// The command exchange: the one way to ask the reader for anything. Builds a
// command frame, sends it over the open link, waits for the reply within a time
// limit while window messages keep flowing, and returns a code.
#pragma once

#include <cstddef>
#include <cstdint>

// Return codes of the exchange.
enum : int {
  ERR_ABORTED = -2,
  ERR_PORT_NOT_OPEN = -100,
  ERR_TIMEOUT = -101,
  ERR_SEND_FAILED = -102,
  ERR_REPLY_LENGTH = -104,  // set by callers that check the reply's data count
  ERR_NO_INTERFACE = -105,
};

// Which link is open. Set only by whoever owns the connection (the main window).
enum : int { INTERFACE_NONE = 0, INTERFACE_COM = 1, INTERFACE_USB_HID = 2 };
extern int ActiveInterface;

// Ends a wait early with ERR_ABORTED; cleared when a wait starts.
extern int AbortWait;

// The command table.
inline constexpr uint8_t CMD_GET_VERSION = 0xF1;
inline constexpr uint8_t CMD_SET_DEFAULT = 0x0D;
inline constexpr uint8_t CMD_WRITE_WORKPARAM = 0x0E;
inline constexpr uint8_t CMD_READ_WORKPARAM = 0x0F;
inline constexpr uint32_t kVersionTimeoutMs = 200;
inline constexpr uint32_t kCommandTimeoutMs = 2000;
inline constexpr uint16_t kVersionReplyLength = 52;

// Sends `command` with `count` data bytes (not read when count is 0) and waits
// up to `timeoutMs` for the reply. 0: ReplyBuffer holds the reply, whose Status
// tells whether the reader carried the command out.
int SendCommand(uint8_t command, const uint8_t* data, size_t count, uint32_t timeoutMs);

// The serial wait for a reply frame: 0, ERR_ABORTED, ERR_PORT_NOT_OPEN or ERR_TIMEOUT.
int ComWaitReply(uint32_t timeoutMs);
