#include "protocol/exchange.h"

#include <algorithm>

namespace tavrel {

namespace {

constexpr size_t kReceiveBufferSize = 1024;

// The bytes received so far for one reply, at most kReceiveBufferSize. With
// `dropFiller`, everything before the first start byte is let go, so that a
// device's filler never crowds out its reply.
class ReplyStream {
 public:
  explicit ReplyStream(bool dropFiller) : dropFiller_(dropFiller) {}

  std::span<uint8_t> FreeSpace() { return std::span<uint8_t>(bytes_).subspan(count_); }
  std::span<const uint8_t> Bytes() const { return std::span<const uint8_t>(bytes_).first(count_); }
  bool HoldsStart() const { return std::find(bytes_, bytes_ + count_, STX) != bytes_ + count_; }

  // Takes `count` bytes just written into FreeSpace().
  void Commit(size_t count) {
    const size_t from = count_;
    count_ += std::min(count, kReceiveBufferSize - count_);
    if (!dropFiller_ || from != 0) return;
    const auto start = std::find(bytes_, bytes_ + count_, STX);
    count_ = static_cast<size_t>(std::copy(start, bytes_ + count_, bytes_) - bytes_);
  }

 private:
  bool dropFiller_;
  uint8_t bytes_[kReceiveBufferSize];
  size_t count_ = 0;
};

}  // namespace

ExchangeResult SendCommand(Transport* transport, ExchangeControl& control, uint8_t command,
                           std::span<const uint8_t> data, uint32_t timeoutMs) {
  ExchangeResult result;
  if (transport == nullptr) return result;
  if (data.size() > kMaxCommandData) {
    result.Code = ERR_ABORTED;
    return result;
  }
  const ExchangeControl::BusyScope busy(control);
  // The exchange's log entries go to the file together (see LogGather).
  const LogGather entries(control.Log());
  CommandFrame frame;
  const size_t size = BuildCommandFrame(command, data, frame);
  control.ClearAbort();
  result.Code = transport->Send(std::span<const uint8_t>(frame.data(), size), control);
  if (result.Code != 0 || timeoutMs == 0) return result;
  result.Code = WaitForReply(*transport, control, timeoutMs, result.Reply, &result.Garbled);
  return result;
}

int WaitForReply(Transport& transport, ExchangeControl& control, uint32_t timeoutMs, Reply& reply, bool* garbled) {
  const uint32_t start = control.Now();
  ReplyStream stream(transport.DropsFillerBeforeStart());
  for (;;) {
    control.PumpMessages();
    if (control.DeviceLost()) return ERR_PORT_NOT_OPEN;
    if (control.ElapsedSince(start) > timeoutMs) {
      if (garbled != nullptr) *garbled = stream.HoldsStart();
      return ERR_TIMEOUT;
    }
    if (control.AbortRequested()) {
      control.ClearAbort();
      return ERR_ABORTED;
    }
    size_t count = 0;
    const int code = transport.Receive(stream.FreeSpace(), count, control);
    if (code != 0) return code;
    if (count > 0) {
      stream.Commit(count);
      if (ParseReplyFrame(stream.Bytes(), reply)) {
        transport.ReplyFound(stream.Bytes());
        return 0;
      }
      continue;  // more may already be waiting
    }
    control.Log().WriteDue();
    const int quiet = transport.AwaitInput(stream.FreeSpace().empty(), control);
    if (quiet != 0) return quiet;
  }
}

}  // namespace tavrel
