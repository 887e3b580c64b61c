// The reader's command frame: STX, 16-bit big-endian length, command or status,
// data, XOR check, ETX. The same bytes travel on the serial line and inside HID
// feature reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrel {

inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;
inline constexpr size_t kMaxCommandData = 388;               // command frame buffer of 394 bytes
inline constexpr size_t kMaxCommandFrame = kMaxCommandData + 6;
inline constexpr size_t kMaxReplyData = 384;

// One reply frame, unpacked: its status and its data bytes.
struct Reply {
  uint16_t Length = 0;
  uint8_t Status = 0;
  uint8_t Data[kMaxReplyData] = {};

  std::span<const uint8_t> Bytes() const { return {Data, Length}; }
};

using CommandFrame = std::array<uint8_t, kMaxCommandFrame>;

// Builds the frame for command `command` with `data` into `frame`.
// Returns the frame's size (data count + 6), or 0 when the data are longer
// than kMaxCommandData (nothing is built).
size_t BuildCommandFrame(uint8_t command, std::span<const uint8_t> data, CommandFrame& frame);

// Finds a reply frame in all bytes received so far (from the first one) and
// unpacks it into `reply`, which is cleared first. True when a complete frame
// with a correct check byte and its end byte was found.
[[nodiscard]] bool ParseReplyFrame(std::span<const uint8_t> bytes, Reply& reply);

}  // namespace tavrel
