#include "protocol/frame.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

// The XOR of `count` bytes, taken eight at a time.
uint8_t XorOf(const uint8_t* bytes, size_t count) {
  uint64_t wide = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    wide ^= word;
  }
  uint8_t check = 0;
  for (int shift = 0; shift < 64; shift += 8) check ^= static_cast<uint8_t>(wide >> shift);
  for (; i < count; ++i) check ^= bytes[i];
  return check;
}

}  // namespace

size_t BuildCommandFrame(uint8_t command, std::span<const uint8_t> data, CommandFrame& frame) {
  const size_t n = data.size();
  if (n > kMaxCommandData) return 0;
  frame.fill(0);
  frame[0] = STX;
  frame[1] = static_cast<uint8_t>((n + 1) >> 8);
  frame[2] = static_cast<uint8_t>((n + 1) & 0xFF);
  frame[3] = command;
  if (n > 0) std::memcpy(&frame[4], data.data(), n);
  frame[4 + n] = XorOf(&frame[1], 3 + n);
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
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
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
      case Data: {
        // The data bytes in one piece: as many as have come, fit, and the
        // frame still expects.
        if (reply.Length >= kMaxReplyData) return false;
        size_t take = std::min(bytes.size() - i, kMaxReplyData - reply.Length);
        if (expected > reply.Length) take = std::min(take, static_cast<size_t>(expected - reply.Length));
        std::memcpy(reply.Data + reply.Length, bytes.data() + i, take);
        check ^= XorOf(bytes.data() + i, take);
        reply.Length = static_cast<uint16_t>(reply.Length + take);
        i += take - 1;
        if (reply.Length == expected) state = Check;
        break;
      }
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
