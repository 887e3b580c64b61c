#include "sim/reader_model.h"

#include <algorithm>
#include <cstring>

#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "sim/sim_hid_report.h"

namespace tavrel {

namespace {

// The largest length field a command frame can carry.
constexpr size_t kMaxCommandLengthField = kMaxCommandData + 1;
constexpr size_t kMaxReplyLengthField = 0xFFFF;

std::vector<uint8_t> BuildReplyFrame(uint8_t status, std::span<const uint8_t> data) {
  const size_t n = std::min(data.size(), kMaxReplyLengthField - 1);
  std::vector<uint8_t> frame;
  frame.reserve(n + 6);
  frame.push_back(STX);
  frame.push_back(static_cast<uint8_t>((n + 1) >> 8));
  frame.push_back(static_cast<uint8_t>((n + 1) & 0xFF));
  frame.push_back(status);
  frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  frame.push_back(ETX);
  return frame;
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// A start or end mark: its bytes up to the first zero, at most four.
void AppendMark(std::vector<uint8_t>& out, const uint8_t (&mark)[4]) {
  for (const uint8_t b : mark) {
    if (b == 0) break;
    out.push_back(b);
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> CommandSplitter::Feed(std::span<const uint8_t> bytes) {
  std::vector<std::vector<uint8_t>> frames;
  for (const uint8_t b : bytes) {
    if (pending_.empty() && b != STX) continue;
    pending_.push_back(b);
    while (auto frame = TakeFrame()) frames.push_back(std::move(*frame));
  }
  return frames;
}

// Looks at the candidate in pending_ (which starts with a start byte when not
// empty). Returns a finished frame, or nullopt when more bytes are needed. A
// refused candidate loses its start byte and the rest is searched again.
std::optional<std::vector<uint8_t>> CommandSplitter::TakeFrame() {
  while (!pending_.empty()) {
    if (pending_.size() < 3) return std::nullopt;
    const size_t lengthField = static_cast<size_t>(pending_[1]) << 8 | pending_[2];
    const size_t total = lengthField + 5;
    size_t taken = 1;  // a refused candidate gives up its start byte only
    std::optional<std::vector<uint8_t>> frame;
    if (lengthField != 0 && lengthField <= kMaxCommandLengthField) {
      if (pending_.size() < total) return std::nullopt;
      uint8_t check = 0;
      for (size_t i = 1; i < total - 2; ++i) check ^= pending_[i];
      if (check == pending_[total - 2] && pending_[total - 1] == ETX) {
        frame.emplace(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(total));
        taken = total;
      }
    }
    // Skip to the next start byte behind what was taken.
    const auto next = std::find(pending_.begin() + static_cast<std::ptrdiff_t>(taken), pending_.end(), STX);
    pending_.erase(pending_.begin(), next);
    if (frame) return frame;
  }
  return std::nullopt;
}

std::vector<uint8_t> ReaderModel::Answer(std::span<const uint8_t> commandFrame) {
  if (commandFrame.size() < 6) return BuildReplyFrame(kStatusBadDataLength, {});
  const uint8_t command = commandFrame[3];
  const std::span<const uint8_t> data = commandFrame.subspan(4, commandFrame.size() - 6);
  if (faults_.status != kStatusOk) return BuildReplyFrame(faults_.status, {});

  switch (command) {
    case CMD_GET_VERSION: {
      uint8_t reply[kVersionReplyLength] = {};
      std::memcpy(reply, kVersionHeader, sizeof kVersionHeader);
      std::memcpy(reply + 4, hardware_.data(), std::min(hardware_.size(), kVersionTextSize));
      std::memcpy(reply + 4 + kVersionTextSize, firmware_.data(), std::min(firmware_.size(), kVersionTextSize));
      return BuildReplyFrame(kStatusOk, reply);
    }
    case CMD_SET_DEFAULT:
      SetRecord(DefaultWorkParam());
      return BuildReplyFrame(kStatusOk, {});
    case CMD_WRITE_WORKPARAM: {
      if (data.size() != kWorkParamSize) return BuildReplyFrame(kStatusBadDataLength, {});
      WorkParam record;
      std::memcpy(&record, data.data(), kWorkParamSize);
      if (faults_.corruptStoreAt && *faults_.corruptStoreAt < kWorkParamSize) {
        reinterpret_cast<uint8_t*>(&record)[*faults_.corruptStoreAt] ^= 0xFF;
      }
      SetRecord(record);
      return BuildReplyFrame(kStatusOk, {});
    }
    case CMD_READ_WORKPARAM: {
      const WorkParam record = Record();
      return BuildReplyFrame(kStatusOk, {reinterpret_cast<const uint8_t*>(&record), kWorkParamSize});
    }
    default:
      return BuildReplyFrame(kStatusUnknownCommand, {});
  }
}

ReplyPlan ReaderModel::Respond(std::span<const uint8_t> commandFrame) {
  std::vector<uint8_t> frame = Answer(commandFrame);
  ReplyPlan plan;
  if (faults_.silent) return plan;

  if (faults_.dataLength) {
    // No frame carries more than its length field counts: a longer count
    // gives the longest reply there is.
    std::vector<uint8_t> data(frame.begin() + 4, frame.end() - 2);
    data.resize(std::min(*faults_.dataLength, kMaxReplyLengthField - 1), 0);
    frame = BuildReplyFrame(frame[3], data);
  }
  if (faults_.badCheck) frame[frame.size() - 2] ^= 0xFF;

  std::vector<uint8_t> bytes = faults_.noise;
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  if (faults_.vanishAfterBytes) {
    bytes.resize(std::min(bytes.size(), *faults_.vanishAfterBytes));
    plan.vanish = true;
    faults_.vanishAfterBytes.reset();
  }

  if (faults_.cardDuringWait) plan.steps.push_back({0, {}, faults_.cardDuringWait});
  const size_t piece = faults_.pieceSize == 0 ? bytes.size() : faults_.pieceSize;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t end = std::min(bytes.size(), at + piece);
    const uint32_t delay = at == 0 ? faults_.replyDelayMs : faults_.piecePauseMs;
    plan.steps.push_back({delay, {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end)}, std::nullopt});
  }
  return plan;
}

std::vector<uint8_t> ReaderModel::SwipeBytes(const SimCard& card) const {
  const WorkParam record = Record();
  const bool wrap = GetOptionField(record, OptionField::StxEtx) != 0;
  const bool sendOnError = GetOptionField(record, OptionField::SendOnError) != 0;
  const uint32_t order = GetOptionField(record, OptionField::TrackOrder);
  const std::string errorChars = RecordText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength);

  std::vector<uint8_t> out;
  if (wrap) out.push_back(STX);
  AppendText(out, RecordText(record.Prefix, kPrefixArea, record.PrefixLength));
  for (int slot = 0; slot < 3; ++slot) {
    const uint32_t number = (order >> (2 * slot)) & 3u;
    if (number == 0) continue;
    const size_t t = number - 1;
    const SimTrack& track = card.tracks[t];
    if (track.state == TrackState::NotRead) continue;
    if (track.state == TrackState::Failed && !sendOnError) continue;
    AppendMark(out, record.StartMark[t]);
    if (record.OutputSS[t] != 0) out.push_back(record.OutputSS[t]);
    AppendText(out, track.state == TrackState::Read ? track.data : errorChars);
    if (record.OutputES[t] != 0) out.push_back(record.OutputES[t]);
    AppendMark(out, record.EndMark[t]);
  }
  AppendText(out, RecordText(record.Suffix, kSuffixArea, record.SuffixLength));
  if (wrap) out.push_back(ETX);
  return out;
}

std::vector<uint8_t> ReaderModel::SwipeReport(const SimCard& card) { return BuildCardReport(card, ++sequence_); }

}  // namespace tavrel
