#include "reader/swipe_reader.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <utility>

#include "diag/text_escape.h"
#include "link/port_path.h"
#include "protocol/frame.h"

namespace tavrel {

namespace {

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A reply frame that the burst's last byte completes: a reply, whatever came
// ahead of its start byte, with nothing behind it.
bool IsWholeReply(std::span<const uint8_t> burst) {
  Reply reply;
  return !burst.empty() && ParseReplyFrame(burst, reply) && !ParseReplyFrame(burst.first(burst.size() - 1), reply);
}

}  // namespace

SwipeReader::SwipeReader(ReaderConnection& connection, SettleWait settle)
    : source_(connection), settle_(settle ? std::move(settle) : SettleWait(Sleep)), report_(kMaxSwipeBytes) {}

TakenSwipe SwipeReader::Take() {
  const std::unique_lock<std::recursive_mutex> turn = source_.TakeTurn();
  if (SerialPort* port = source_.SwipePort()) return TakeSerial(*port);
  if (UsbHidLink* hid = source_.SwipeHid()) return TakeHid(*hid);
  // Found gone by an exchange, which closed its link: no look at a link
  // would tell that.
  const std::string& lost = source_.LostPort();
  if (lost.empty()) return {};
  return {SwipeLook::Gone, {}, IsUsbHidName(lost) ? std::string("the reader has gone away") : SerialGone()};
}

std::string SwipeReader::SerialGone() {
  const SerialPort* port = source_.SwipePort();
  const std::string name = port != nullptr ? port->Name() : source_.LostPort();
  return EscapeBytes(ResolvePortPath(name).value_or(name)) + " has gone away";
}

TakenSwipe SwipeReader::TakeSerial(SerialPort& port) {
  const int waiting = port.BytesWaiting();
  if (waiting < 0) return {SwipeLook::Gone, {}, SerialGone()};
  if (waiting == 0) return {};
  // The reader sends a swipe as one burst; take it only once it has stopped growing.
  settle_(kSettleMs);
  const int settled = port.BytesWaiting();
  if (settled < 0) return {SwipeLook::Gone, {}, SerialGone()};
  if (settled != waiting) return {};
  TakenSwipe taken{SwipeLook::Serial, std::vector<uint8_t>(std::min<size_t>(static_cast<size_t>(waiting), kMaxSwipeBytes)), {}};
  // A read may take fewer bytes than wait, or none when it is interrupted or
  // finds the port busy: the burst is read on until it is taken, and one that
  // no read took stays waiting for the next look rather than being let go.
  size_t got = 0;
  while (got < taken.Bytes.size()) {
    const int n = port.Read(taken.Bytes.data() + got, taken.Bytes.size() - got);
    if (n < 0) {
      port.Purge();
      return {SwipeLook::Gone, {}, SerialGone()};
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == 0) return {};
  port.Purge();
  taken.Bytes.resize(got);
  // The reply to a command whose wait ran out, come after all: no card's.
  if (source_.TakeOwedReply() && IsWholeReply(taken.Bytes)) {
    port.Log().Dump(taken.Bytes.data(), taken.Bytes.size(), 5,
                    "Receive {} Byte after the time limit: a reply, not a swipe", taken.Bytes.size());
    return {};
  }
  return taken;
}

TakenSwipe SwipeReader::TakeHid(UsbHidLink& hid) {
  const HidInputRead read = hid.ReadInputReport(report_);
  if (read.State == HidInputState::Failed) {
    return {SwipeLook::Gone, {}, "the reader has gone away (" + EscapeBytes(read.Why) + ")"};
  }
  if (!read.Received()) return {};
  TakenSwipe taken;
  // Only the bytes that came are the report: a short one is not filled out
  // with what an earlier report left in the buffer.
  const std::span<const uint8_t> report = std::span<const uint8_t>(report_).first(std::min(read.Length, report_.size()));
  const CardData* card = source_.ReadCard(report, taken.Why);
  if (card == nullptr) {
    taken.Look = SwipeLook::Unreadable;
    return taken;
  }
  taken.Look = SwipeLook::Card;
  taken.Card = *card;
  return taken;
}

bool SwipeReader::Wait(int timeoutMs) {
  if (SerialPort* port = source_.SwipePort()) return port->WaitInput(timeoutMs) != PortInput::Gone;
  // The HID reader's input reports queue up in the system until they are
  // read: the look after the pause finds every one that came meanwhile.
  if (timeoutMs > 0) settle_(static_cast<unsigned>(timeoutMs));
  return true;
}

}  // namespace tavrel
