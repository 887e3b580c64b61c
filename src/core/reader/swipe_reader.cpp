#include "reader/swipe_reader.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "diag/text_escape.h"
#include "link/port_path.h"

namespace tavrel {

namespace {

// Between two asks of the HID reader for an input report.
constexpr auto kHidPollPause = std::chrono::milliseconds(5);

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

SwipeReader::SwipeReader(ReaderConnection& connection, SettleWait settle)
    : connection_(connection), settle_(settle ? std::move(settle) : SettleWait(Sleep)), report_(kMaxSwipeBytes) {}

TakenSwipe SwipeReader::Take() {
  switch (connection_.Link()) {
    case LinkKind::Serial:
      return TakeSerial();
    case LinkKind::UsbHid:
      return TakeHid();
    case LinkKind::None:
      break;
  }
  return {};
}

std::string SwipeReader::SerialGone() const {
  const std::string& port = connection_.PortName();
  return EscapeBytes(ResolvePortPath(port).value_or(port)) + " has gone away";
}

TakenSwipe SwipeReader::TakeSerial() {
  const int waiting = connection_.SerialBytesWaiting();
  if (waiting < 0) return {SwipeLook::Gone, {}, SerialGone()};
  if (waiting == 0) return {};
  // The reader sends a swipe as one burst; take it only once it has stopped growing.
  settle_(kSettleMs);
  const int settled = connection_.SerialBytesWaiting();
  if (settled < 0) return {SwipeLook::Gone, {}, SerialGone()};
  if (settled != waiting) return {};
  TakenSwipe taken{SwipeLook::Serial, std::vector<uint8_t>(std::min<size_t>(static_cast<size_t>(waiting), kMaxSwipeBytes)), {}};
  const int got = connection_.ReadSerial(taken.Bytes.data(), taken.Bytes.size());
  connection_.PurgeSerial();
  if (got < 0) return {SwipeLook::Gone, {}, SerialGone()};
  taken.Bytes.resize(static_cast<size_t>(got));
  return taken;
}

TakenSwipe SwipeReader::TakeHid() {
  const HidInputRead read = connection_.ReadHidReport(report_);
  if (read.State == HidInputState::Failed) {
    return {SwipeLook::Gone, {}, "the reader has gone away (" + EscapeBytes(read.Why) + ")"};
  }
  if (!read.Received()) return {};
  const CardReportResult card = connection_.ParseCardReport(report_);
  if (!card.Ok()) return {SwipeLook::Unreadable, {}, card.Failure};
  return {SwipeLook::Card, {}, {}};
}

bool SwipeReader::Wait(int timeoutMs) {
  if (connection_.Link() == LinkKind::Serial) return connection_.WaitSerialInput(timeoutMs) != PortInput::Gone;
  std::this_thread::sleep_for(kHidPollPause);
  return true;
}

}  // namespace tavrel
