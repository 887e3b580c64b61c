// The simulated reader: its state (work parameters, version texts) and what it
// answers. Pure: bytes in, bytes out, no threads, no I/O. A front (pseudo
// terminal, simulated HID device) feeds it and carries out the plans it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/work_param.h"
#include "sim/reader_memory.h"
#include "sim/sim_card.h"

namespace tavrel {

// Status bytes of the simulated reader's replies.
inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusUnknownCommand = 0x01;
inline constexpr uint8_t kStatusBadDataLength = 0x02;

// Bytes 0-3 of the version reply: model number, firmware major, minor, patch.
inline constexpr uint8_t kVersionHeader[4] = {0x35, 0x01, 0x04, 0x00};
inline constexpr size_t kVersionTextSize = 24;

// Turns bytes that arrive in arbitrary pieces into whole command frames. A start
// byte begins a candidate frame; a candidate with a length field of 0 or above
// the largest command, a wrong check byte or no end byte where it belongs is
// dropped, and the hunt starts again at the byte after its start byte. Bytes
// outside frames are skipped. Never holds more than one largest frame.
// Like a real reader, the fronts forget a partial command frame once the line
// has been quiet this long, so that a stray half frame cannot swallow the next
// command.
inline constexpr uint32_t kPartialFrameDropMs = 200;

// The fronts keep the command frames they received for tests to look at: all
// of them, or in a long session the last this many, so that serving never
// piles up memory.
inline constexpr size_t kKeptCommandFrames = 1024;

class CommandSplitter {
 public:
  // Every complete command frame that these bytes finish, in order.
  std::vector<std::vector<uint8_t>> Feed(std::span<const uint8_t> bytes);
  size_t Buffered() const { return pending_.size(); }
  void Clear() { pending_.clear(); }

 private:
  std::optional<std::vector<uint8_t>> TakeFrame();
  std::vector<uint8_t> pending_;
};

// The reader's misbehaviours. Every setting but vanishAfterBytes applies to
// each command answered until it is changed; the default value is a
// well-behaved reader.
struct ReaderFaults {
  bool silent = false;                     // no answer at all
  uint32_t replyDelayMs = 0;               // pause before the answer
  size_t pieceSize = 0;                    // answer in pieces of this many bytes; 0: one piece
  uint32_t piecePauseMs = 0;               // pause between pieces
  std::vector<uint8_t> noise;              // bytes sent ahead of the reply frame
  bool badCheck = false;                   // the reply's check byte is inverted
  uint8_t status = kStatusOk;              // non-zero: the command is not carried out, the
                                           // reply has this status and no data
  std::optional<size_t> dataLength;        // reply data cut or zero-padded to this count (at
                                           // most 65534, all that a frame's length field counts)
  std::optional<SimCard> cardDuringWait;   // swiped after the command came, before the answer
  std::optional<size_t> vanishAfterBytes;  // the port goes away after this many bytes of the
                                           // next answer (noise included); spent on it, so
                                           // that a reader plugged in again answers
  std::optional<size_t> corruptStoreAt;    // a written record is stored with this byte inverted
};

// One timed action of a front.
struct PlanStep {
  uint32_t delayMs = 0;         // pause before the step
  std::vector<uint8_t> bytes;   // answer bytes to send (empty for a swipe)
  std::optional<SimCard> card;  // set: swipe this card instead (serial bytes or an input
                                // report, whichever the front carries)
};

// What the reader does in answer to one command.
struct ReplyPlan {
  std::vector<PlanStep> steps;
  bool vanish = false;  // after the last step the front closes its end of the link
};

class ReaderModel {
 public:
  // A reader with a record of its own, or with the one `memory` keeps for
  // every front of the same reader.
  ReaderModel() : ReaderModel(std::make_shared<ReaderMemory>()) {}
  explicit ReaderModel(std::shared_ptr<ReaderMemory> memory) : memory_(std::move(memory)) {}

  [[nodiscard]] WorkParam Record() const { return memory_->Record(); }
  void SetRecord(const WorkParam& record) { memory_->SetRecord(record); }
  const ReaderFaults& Faults() const { return faults_; }
  void SetFaults(ReaderFaults faults) { faults_ = std::move(faults); }
  const std::string& HardwareVersion() const { return hardware_; }
  const std::string& FirmwareVersion() const { return firmware_; }

  // Carries out one whole command frame and returns the well-formed reply frame
  // (faults that change the reader's behaviour, status and stored record, apply;
  // those of the transport do not).
  std::vector<uint8_t> Answer(std::span<const uint8_t> commandFrame);
  // Answer() with every fault applied: what to send, when, and whether to
  // vanish (which spends the vanish fault).
  ReplyPlan Respond(std::span<const uint8_t> commandFrame);

  // The serial bytes the reader sends for a swipe, formatted by its record:
  // [STX] prefix, then per track in TrackOrder: start mark, OutputSS, data (or
  // the error characters for a failed track, which is left out unless
  // SendOnError is set), OutputES, end mark; suffix [ETX]. A track not read
  // sends nothing.
  std::vector<uint8_t> SwipeBytes(const SimCard& card) const;
  // The HID input report for a swipe; each call counts the reader's sequence on.
  std::vector<uint8_t> SwipeReport(const SimCard& card);

 private:
  std::shared_ptr<ReaderMemory> memory_;
  ReaderFaults faults_;
  std::string hardware_ = "Q350-HW-R2";
  std::string firmware_ = "Q350 FW 1.4.0";
  uint8_t sequence_ = 0;
};

}  // namespace tavrel
