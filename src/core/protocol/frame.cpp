#include "protocol/frame.h"

#include <cstring>

namespace tavrel {

size_t BuildCommandFrame(uint8_t command, std::span<const uint8_t> data, CommandFrame& frame) {
  const size_t n = data.size();
  if (n > kMaxCommandData) return 0;
  frame.fill(0);
  frame[0] = STX;
  frame[1] = static_cast<uint8_t>((n + 1) >> 8);
  frame[2] = static_cast<uint8_t>((n + 1) & 0xFF);
  frame[3] = command;
  if (n > 0) std::memcpy(&frame[4], data.data(), n);
  uint8_t check = 0;
  for (size_t i = 1; i <= 3 + n; ++i) check ^= frame[i];
  frame[4 + n] = check;
  frame[5 + n] = ETX;
  return n + 6;
}

bool ParseReplyFrame(std::span<const uint8_t> bytes, Reply& reply) {
  enum State { Hunt, LengthHigh, LengthLow, Status, Data, Check, End };
  reply = Reply{};
  State state = Hunt;
  uint8_t check = 0;
  // Signed: a length field of 0 leaves it below zero, so the data state never
  // reaches it and the parse stops at the 384-byte limit.
  int expected = 0;
  for (const uint8_t b : bytes) {
    switch (state) {
      case Hunt:
        if (b == STX) state = LengthHigh;
        break;
      case LengthHigh:
        expected = b * 256;
        check ^= b;
        state = LengthLow;
        break;
      case LengthLow:
        expected |= b;
        check ^= b;
        state = Status;
        break;
      case Status:
        reply.Status = b;
        check ^= b;
        expected -= 1;
        state = expected == 0 ? Check : Data;
        break;
      case Data:
        if (reply.Length >= kMaxReplyData) return false;
        reply.Data[reply.Length++] = b;
        check ^= b;
        if (reply.Length == expected) state = Check;
        break;
      case Check:
        if (b != check) return false;
        state = End;
        break;
      case End:
        if (b == ETX) return true;
        break;
    }
  }
  return false;
}

}  // namespace tavrel
