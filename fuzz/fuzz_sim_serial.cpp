// The simulated reader's serial end on arbitrary bytes: the model's stream
// splitter fed in pieces, and every command it finds answered by the model.
// Input: one byte for the piece size, one choosing a misbehaviour of the
// reader (none, a non-zero status, a cut or padded reply, noise ahead of the
// reply), then the bytes that arrive.
//
// Checks that the splitter keeps at most one largest command frame, that every
// frame it yields is a well-formed command frame, and that every answer is a
// well-formed reply frame that the tool's parser accepts, whose status and
// data follow the command and the misbehaviour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "sim/reader_model.h"

using namespace tavrel;

namespace {

bool IsCommandFrame(const std::vector<uint8_t>& frame) {
  if (frame.size() < 6 || frame.size() > kMaxCommandFrame) return false;
  if (frame.front() != STX || frame.back() != ETX) return false;
  const size_t lengthField = static_cast<size_t>(frame[1]) << 8 | frame[2];
  if (lengthField != frame.size() - 5) return false;
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size() - 2; ++i) check ^= frame[i];
  return check == frame[frame.size() - 2];
}

ReaderFaults ChooseFaults(uint8_t choice) {
  ReaderFaults faults;
  const uint8_t value = choice >> 2;
  switch (choice & 3) {
    case 1: faults.status = static_cast<uint8_t>(value | 1); break;
    case 2: faults.dataLength = static_cast<size_t>(value) * 7; break;  // 0 to 441: past what a reply may carry too
    case 3: faults.noise.assign(value % 40, 0x55); break;
    default: break;
  }
  return faults;
}

// The status and data count that the reply to `frame` must carry.
void ExpectedReply(const std::vector<uint8_t>& frame, const ReaderFaults& faults, uint8_t& status, size_t& length) {
  const uint8_t command = frame[3];
  const size_t dataCount = frame.size() - 6;
  status = kStatusOk;
  length = 0;
  if (faults.status != kStatusOk) {
    status = faults.status;
  } else if (command == CMD_GET_VERSION) {
    length = kVersionReplyLength;
  } else if (command == CMD_READ_WORKPARAM) {
    length = kWorkParamSize;
  } else if (command == CMD_WRITE_WORKPARAM) {
    if (dataCount != kWorkParamSize) status = kStatusBadDataLength;
  } else if (command != CMD_SET_DEFAULT) {
    status = kStatusUnknownCommand;
  }
  if (faults.dataLength) length = *faults.dataLength;
}

void CheckAnswer(ReaderModel& model, const std::vector<uint8_t>& frame) {
  const ReaderFaults& faults = model.Faults();
  const WorkParam before = model.Record();
  const ReplyPlan plan = model.Respond(frame);
  if (plan.vanish) __builtin_trap();
  std::vector<uint8_t> bytes;
  for (const PlanStep& step : plan.steps) {
    if (step.card) __builtin_trap();
    bytes.insert(bytes.end(), step.bytes.begin(), step.bytes.end());
  }
  uint8_t status = 0;
  size_t length = 0;
  ExpectedReply(frame, faults, status, length);
  if (bytes.size() != faults.noise.size() + length + 6) __builtin_trap();
  // A reply longer than the tool takes is refused by its parser; any other is accepted.
  Reply reply;
  if (ParseReplyFrame(bytes, reply) != (length <= kMaxReplyData)) __builtin_trap();
  if (length <= kMaxReplyData && (reply.Status != status || reply.Length != length)) __builtin_trap();

  const WorkParam after = model.Record();
  const bool stored = status == kStatusOk && frame[3] == CMD_WRITE_WORKPARAM;
  if (stored && std::memcmp(&after, &frame[4], kWorkParamSize) != 0) __builtin_trap();
  const bool changes = status == kStatusOk && (frame[3] == CMD_WRITE_WORKPARAM || frame[3] == CMD_SET_DEFAULT);
  if (!changes && std::memcmp(&before, &after, sizeof before) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + data[0] % 32;
  ReaderModel model;
  model.SetFaults(ChooseFaults(data[1]));
  CommandSplitter splitter;
  const std::span<const uint8_t> stream(data + 2, size - 2);
  for (size_t at = 0; at < stream.size(); at += piece) {
    for (const std::vector<uint8_t>& frame : splitter.Feed(stream.subspan(at, std::min(piece, stream.size() - at)))) {
      if (!IsCommandFrame(frame)) __builtin_trap();
      CheckAnswer(model, frame);
    }
    if (splitter.Buffered() > kMaxCommandFrame) __builtin_trap();
  }
  return 0;
}
