// A HID backend with one simulated reader (and, if wished, a keyboard that is
// not a reader) for the USB-HID link to find, open and talk to. Command frames
// travel in feature reports to the reader model; swipes become input reports.
// Timed faults (late answers, pieces) are carried out against the real clock
// (or a test's) when the link calls in; no thread of its own.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "link/q350_ids.h"
#include "sim/reader_model.h"

namespace tavrel {

inline constexpr const char* kSimReaderPath = "sim-hid:reader";
inline constexpr const char* kSimKeyboardPath = "sim-hid:keyboard";

struct SimHidOptions {
  size_t featureReportLength = 257;  // report ID included; below 2 the reader has no
                                     // feature report and refuses every feature call
  bool withKeyboard = true;          // listed ahead of the reader; opens only without access rights
};

// Misbehaviours of the USB side; the reader's own are ReaderFaults.
struct SimHidFaults {
  bool refuseSetFeature = false;
  bool refuseGetFeature = false;
  bool unplugged = false;       // not listed; open and every call of an open device fail
  std::optional<HidAttributes> attributes;  // reported instead of the reader's IDs
  uint8_t featureReportId = 1;  // declared in the descriptor and expected in feature reports
  bool withoutTrack2Data = false;
  std::optional<uint8_t> inputReportId;  // card reports carry this ID instead of the card report's
  std::optional<size_t> inputReportCut;  // card reports arrive cut to this many bytes
  bool attributesOnly = false;  // the reader opens only without access rights...
  int openError = EACCES;       // ...its open for transfers failing with this errno
};

class SimHidBackend : public HidBackend {
 public:
  // With a `memory`, the reader's record is the one it keeps for every front
  // of the same reader.
  explicit SimHidBackend(SimHidOptions options = {},
                         std::shared_ptr<ReaderMemory> memory = std::make_shared<ReaderMemory>());
  ~SimHidBackend() override;

  std::optional<std::vector<std::string>> Enumerate() override;
  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access, int& error) override;

  // Queues the card's input report.
  void Swipe(const SimCard& card);

  // The reader is pulled out: it is no longer listed, it cannot be opened,
  // and every call of a device opened before fails.
  void Unplug();
  // It is plugged in again as a new device: listed, and a new open works;
  // devices opened before stay dead. The model keeps its record; reports
  // queued or in progress are gone. A reader still plugged in is unplugged
  // first.
  void Replug();

  WorkParam Record();
  void SetRecord(const WorkParam& record);
  void SetReaderFaults(ReaderFaults faults);
  void SetHidFaults(SimHidFaults faults);
  // The clock that timed faults are carried out against; empty: the real one.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(Clock clock);
  // The command frames and the feature reports taken by the reader so far, as
  // sent: all of them, or in a long session the last kKeptCommandFrames.
  std::vector<std::vector<uint8_t>> ReceivedFrames();
  std::vector<std::vector<uint8_t>> ReceivedFeatureReports();

  struct State;  // shared with the devices it opens

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrel
