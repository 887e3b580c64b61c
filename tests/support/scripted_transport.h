// A transport that answers from a script, in memory: for each command frame
// sent, what the reader does and when, on the exchange's fake time. A wait of
// seconds takes no real time, and the reader acts at exactly the moment the
// script gives, so time limits and faults are tested to the millisecond.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "protocol/transport.h"
#include "tests/support/fake_time.h"

namespace tavrel {

class ScriptedTransport : public Transport {
 public:
  // One thing the reader does, `atMs` after the command was sent: bytes that
  // arrive, or (with `failure`) a fault that every later take reports.
  struct Step {
    uint32_t atMs = 0;
    std::vector<uint8_t> bytes;
    int failure = 0;
  };
  // The answer to one command; `sendResult` is what sending it gives.
  struct Answer {
    std::vector<Step> steps;
    int sendResult = 0;
  };

  // How long one pause of the wait lasts.
  static constexpr uint32_t kPauseMs = 1;

  explicit ScriptedTransport(FakeTime& time, bool dropsFiller = false) : time_(time), dropsFiller_(dropsFiller) {}

  // The answers to the next commands, in order; a command with none left is
  // not answered.
  void Script(std::vector<Answer> answers) { answers_.assign(answers.begin(), answers.end()); }
  const std::vector<std::vector<uint8_t>>& Sent() const { return sent_; }
  // How many bytes were taken: a take is at most what the wait has room for.
  size_t Taken() const { return taken_; }

  int Send(std::span<const uint8_t> frame, ExchangeControl& /*control*/) override {
    sent_.emplace_back(frame.begin(), frame.end());
    current_ = {};
    if (!answers_.empty()) {
      current_ = std::move(answers_.front());
      answers_.pop_front();
    }
    sentAt_ = time_.Now();
    arrived_.clear();
    failure_ = 0;
    return current_.sendResult;
  }

  int Receive(std::span<uint8_t> into, size_t& count, ExchangeControl& /*control*/) override {
    count = 0;
    std::vector<Step>& steps = current_.steps;
    while (!steps.empty() && time_.Now() - sentAt_ >= steps.front().atMs) {
      if (steps.front().failure != 0) failure_ = steps.front().failure;
      arrived_.insert(arrived_.end(), steps.front().bytes.begin(), steps.front().bytes.end());
      steps.erase(steps.begin());
    }
    count = std::min(into.size(), arrived_.size());
    std::copy_n(arrived_.begin(), count, into.begin());
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<long>(count));
    taken_ += count;
    return count == 0 ? failure_ : 0;
  }

  int AwaitInput(bool /*streamFull*/, ExchangeControl& control) override {
    control.Pause(kPauseMs);
    return 0;
  }

  bool DropsFillerBeforeStart() const override { return dropsFiller_; }

 private:
  FakeTime& time_;
  bool dropsFiller_;
  std::deque<Answer> answers_;
  Answer current_;
  uint32_t sentAt_ = 0;
  std::deque<uint8_t> arrived_;
  int failure_ = 0;
  std::vector<std::vector<uint8_t>> sent_;
  size_t taken_ = 0;
};

}  // namespace tavrel
