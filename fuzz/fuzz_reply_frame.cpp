// Feeds the reply-frame parser the way the waits do: the whole run received so
// far, again after every piece that arrives. The first input byte sets the piece
// size. Checks that a parse never reports more data than fits, and that once a
// run holds a complete frame, every longer run does too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::span<const uint8_t> run(data + 1, size - 1);
  bool complete = false;
  for (size_t end = 0;; end = std::min(end + piece, run.size())) {
    const bool parsed = ParseReplyFrame(run.first(end));
    if (ReplyBuffer.Length > kMaxReplyData) __builtin_trap();
    if (complete && !parsed) __builtin_trap();
    complete = parsed;
    if (end == run.size()) break;
  }
  return 0;
}
