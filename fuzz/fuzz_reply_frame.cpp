// Feeds the reply-frame parser the way the waits do: the whole run received so
// far, again after every piece that arrives. The first input byte sets the piece
// size. Checks that a parse never reports more data than fits, that once a run
// holds a complete frame every longer run does too, and that an accepted frame
// is the one at the run's first start byte, its status and data taken whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "protocol/frame.h"

using namespace tavrel;

namespace {

// The frame that starts at the run's first STX, as the parsed reply must hold it.
bool MatchesFirstFrame(std::span<const uint8_t> run, const Reply& reply) {
  const auto start = std::find(run.begin(), run.end(), STX);
  if (run.end() - start < 6) return false;
  const size_t at = static_cast<size_t>(start - run.begin());
  const size_t lengthField = static_cast<size_t>(run[at + 1]) << 8 | run[at + 2];
  if (lengthField == 0 || reply.Length != lengthField - 1) return false;
  if (reply.Status != run[at + 3]) return false;
  // Data, check byte and end byte follow.
  if (run.size() - at < 6 + static_cast<size_t>(reply.Length)) return false;
  return std::memcmp(reply.Data, &run[at + 4], reply.Length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::span<const uint8_t> run(data + 1, size - 1);
  bool complete = false;
  Reply reply;
  for (size_t end = 0;; end = std::min(end + piece, run.size())) {
    const bool parsed = ParseReplyFrame(run.first(end), reply);
    if (reply.Length > kMaxReplyData) __builtin_trap();
    if (complete && !parsed) __builtin_trap();
    if (parsed && !MatchesFirstFrame(run.first(end), reply)) __builtin_trap();
    complete = parsed;
    if (end == run.size()) break;
  }
  return 0;
}
