#include "sim/sim_hid_backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>

#include "sim/sim_hid_report.h"

namespace tavrel {

using SteadyClock = std::chrono::steady_clock;

struct SimHidBackend::State {
  std::mutex mutex;
  SimHidOptions options;
  SimHidFaults faults;
  ReaderModel model;
  CommandSplitter splitter;
  std::function<SteadyClock::time_point()> now = SteadyClock::now;
  SteadyClock::time_point lastFeed;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::vector<uint8_t>> featureReports;

  struct TimedStep {
    SteadyClock::time_point due;
    PlanStep step;
  };
  std::deque<TimedStep> scheduled;  // the answer in progress, not yet due
  std::deque<uint8_t> replyBytes;   // answer bytes due and not yet fetched
  bool vanishWhenFetched = false;
  std::deque<std::vector<uint8_t>> inputReports;
  // Counts the times the reader was plugged in again; a device opened before
  // the last time is dead.
  uint32_t plugging = 0;

  size_t FeatureLength() const { return options.featureReportLength; }
  bool HasFeatureReport() const { return FeatureLength() >= 2; }

  // Moves the steps that are due into the reply bytes and the input queue.
  void Advance() {
    const auto moment = now();
    while (!scheduled.empty() && scheduled.front().due <= moment) {
      PlanStep& step = scheduled.front().step;
      if (step.card) {
        QueueCard(*step.card);
      } else {
        replyBytes.insert(replyBytes.end(), step.bytes.begin(), step.bytes.end());
      }
      scheduled.pop_front();
    }
  }

  void QueueCard(const SimCard& card) {
    std::vector<uint8_t> report = model.SwipeReport(card);
    if (faults.inputReportId) report[0] = *faults.inputReportId;
    if (faults.inputReportCut) report.resize(std::min(report.size(), *faults.inputReportCut));
    inputReports.push_back(std::move(report));
  }

  void Schedule(const ReplyPlan& plan) {
    scheduled.clear();
    replyBytes.clear();
    auto due = now();
    for (const PlanStep& step : plan.steps) {
      due += std::chrono::milliseconds(step.delayMs);
      scheduled.push_back({due, step});
    }
    vanishWhenFetched = plan.vanish;
    Advance();
    VanishIfDone();
  }

  void VanishIfDone() {
    if (vanishWhenFetched && scheduled.empty() && replyBytes.empty()) {
      faults.unplugged = true;
      vanishWhenFetched = false;
    }
  }
};

namespace {

enum class DeviceKind { Reader, Keyboard };

void FillString(HidStringBuffer& text, const char* ascii) {
  text.fill(0);
  for (size_t i = 0; ascii[i] != 0 && 2 * i + 1 < text.size() - 2; ++i) text[2 * i] = static_cast<uint8_t>(ascii[i]);
}

class SimHidDevice : public HidDevice {
 public:
  SimHidDevice(std::shared_ptr<SimHidBackend::State> state, DeviceKind kind, HidAccess access)
      : state_(std::move(state)), kind_(kind), access_(access), plugging_(state_->plugging) {}

  bool GetAttributes(HidAttributes& attributes) override {
    std::lock_guard lock(state_->mutex);
    if (Unplugged()) return false;
    if (kind_ == DeviceKind::Keyboard) {
      attributes = {0x046D, 0xC31C, 0x0110};
    } else {
      attributes = state_->faults.attributes.value_or(HidAttributes{kQ350VendorId, kQ350ProductId, kQ350Version});
    }
    return true;
  }

  bool GetReportDescriptor(std::vector<uint8_t>& descriptor) override {
    std::lock_guard lock(state_->mutex);
    if (Unplugged()) return false;
    if (kind_ == DeviceKind::Keyboard) {
      descriptor = KeyboardReportDescriptor();
    } else {
      descriptor = ReaderReportDescriptor(
          {state_->FeatureLength(), state_->faults.featureReportId, !state_->faults.withoutTrack2Data});
    }
    return true;
  }

  bool GetProductString(HidStringBuffer& text) override {
    std::lock_guard lock(state_->mutex);
    if (Unplugged()) return false;
    FillString(text, kind_ == DeviceKind::Reader ? "Q350 Card Reader" : "USB Keyboard");
    return true;
  }

  bool SetFeature(std::span<const uint8_t> report) override {
    std::lock_guard lock(state_->mutex);
    SimHidBackend::State& s = *state_;
    if (!Usable() || !s.HasFeatureReport() || s.faults.refuseSetFeature) return false;
    if (report.empty() || report[0] != s.faults.featureReportId) return false;
    const auto sent = report.first(std::min(report.size(), s.FeatureLength()));
    s.featureReports.emplace_back(sent.begin(), sent.end());
    if (s.featureReports.size() > kKeptCommandFrames) s.featureReports.erase(s.featureReports.begin());
    const auto now = s.now();
    if (now - s.lastFeed > std::chrono::milliseconds(kPartialFrameDropMs)) s.splitter.Clear();
    s.lastFeed = now;
    for (auto& frame : s.splitter.Feed(sent.subspan(1))) {
      s.Schedule(s.model.Respond(frame));
      s.frames.push_back(std::move(frame));
      if (s.frames.size() > kKeptCommandFrames) s.frames.erase(s.frames.begin());
    }
    return true;
  }

  bool GetFeature(std::span<uint8_t> report) override {
    std::lock_guard lock(state_->mutex);
    SimHidBackend::State& s = *state_;
    if (!Usable() || !s.HasFeatureReport() || s.faults.refuseGetFeature) return false;
    if (report.empty() || report[0] != s.faults.featureReportId) return false;
    s.Advance();
    const size_t length = std::min(report.size(), s.FeatureLength());
    std::fill(report.begin() + 1, report.end(), 0);
    for (size_t i = 1; i < length && !s.replyBytes.empty(); ++i) {
      report[i] = s.replyBytes.front();
      s.replyBytes.pop_front();
    }
    s.VanishIfDone();
    return true;
  }

  HidReadResult ReadInput(std::span<uint8_t> report, size_t& bytesRead) override {
    std::lock_guard lock(state_->mutex);
    SimHidBackend::State& s = *state_;
    if (!Usable()) return HidReadResult::Failed;
    s.Advance();
    if (s.inputReports.empty()) return HidReadResult::NothingYet;
    const std::vector<uint8_t>& next = s.inputReports.front();
    bytesRead = std::min(report.size(), next.size());
    std::copy_n(next.begin(), bytesRead, report.begin());
    s.inputReports.pop_front();
    return HidReadResult::Received;
  }

  bool FlushInput() override {
    std::lock_guard lock(state_->mutex);
    if (!Usable()) return false;
    state_->inputReports.clear();
    return true;
  }

  // As a hidraw node whose device was removed: every call fails for good.
  bool Gone() const override {
    std::lock_guard lock(state_->mutex);
    return Unplugged();
  }

 private:
  bool Unplugged() const {
    return kind_ == DeviceKind::Reader && (state_->faults.unplugged || plugging_ != state_->plugging);
  }
  // Reports move only through a handle with access rights, and only on the reader.
  bool Usable() const { return kind_ == DeviceKind::Reader && access_ == HidAccess::ReadWrite && !Unplugged(); }

  std::shared_ptr<SimHidBackend::State> state_;
  DeviceKind kind_;
  HidAccess access_;
  uint32_t plugging_;
};

}  // namespace

SimHidBackend::SimHidBackend(SimHidOptions options, std::shared_ptr<ReaderMemory> memory)
    : state_(std::make_shared<State>()) {
  state_->options = options;
  state_->model = ReaderModel(std::move(memory));
}

SimHidBackend::~SimHidBackend() = default;

std::optional<std::vector<std::string>> SimHidBackend::Enumerate() {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> paths;
  if (state_->options.withKeyboard) paths.emplace_back(kSimKeyboardPath);
  if (!state_->faults.unplugged) paths.emplace_back(kSimReaderPath);
  return paths;
}

std::unique_ptr<HidDevice> SimHidBackend::Open(const std::string& path, HidAccess access, int& error) {
  std::lock_guard lock(state_->mutex);
  DeviceKind kind;
  if (path == kSimReaderPath) {
    if (state_->faults.unplugged) {
      error = ENODEV;
      return nullptr;
    }
    if (state_->faults.attributesOnly && access == HidAccess::ReadWrite) {
      error = state_->faults.openError;
      return nullptr;
    }
    kind = DeviceKind::Reader;
  } else if (path == kSimKeyboardPath && state_->options.withKeyboard) {
    // The system keeps its keyboards to itself: only attribute queries are allowed.
    if (access == HidAccess::ReadWrite) {
      error = EACCES;
      return nullptr;
    }
    kind = DeviceKind::Keyboard;
  } else {
    error = ENOENT;
    return nullptr;
  }
  error = 0;
  return std::make_unique<SimHidDevice>(state_, kind, access);
}

void SimHidBackend::Swipe(const SimCard& card) {
  std::lock_guard lock(state_->mutex);
  state_->QueueCard(card);
}

void SimHidBackend::Unplug() {
  std::lock_guard lock(state_->mutex);
  state_->faults.unplugged = true;
}

void SimHidBackend::Replug() {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  s.faults.unplugged = false;
  ++s.plugging;
  s.splitter.Clear();
  s.scheduled.clear();
  s.replyBytes.clear();
  s.vanishWhenFetched = false;
  s.inputReports.clear();
}

WorkParam SimHidBackend::Record() {
  std::lock_guard lock(state_->mutex);
  return state_->model.Record();
}

void SimHidBackend::SetRecord(const WorkParam& record) {
  std::lock_guard lock(state_->mutex);
  state_->model.SetRecord(record);
}

void SimHidBackend::SetReaderFaults(ReaderFaults faults) {
  std::lock_guard lock(state_->mutex);
  state_->model.SetFaults(std::move(faults));
}

void SimHidBackend::SetClock(Clock clock) {
  std::lock_guard lock(state_->mutex);
  state_->now = clock ? std::move(clock) : Clock(SteadyClock::now);
}

void SimHidBackend::SetHidFaults(SimHidFaults faults) {
  std::lock_guard lock(state_->mutex);
  state_->faults = faults;
}

std::vector<std::vector<uint8_t>> SimHidBackend::ReceivedFrames() {
  std::lock_guard lock(state_->mutex);
  return state_->frames;
}

std::vector<std::vector<uint8_t>> SimHidBackend::ReceivedFeatureReports() {
  std::lock_guard lock(state_->mutex);
  return state_->featureReports;
}

}  // namespace tavrel
