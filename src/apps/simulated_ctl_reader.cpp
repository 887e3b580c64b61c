#include "apps/simulated_ctl_reader.h"

#include "sim/sim_card.h"
#include "sim/simulated_readers.h"

namespace tavrel {

namespace {

class SimulatedCtlReader : public SimulatedReader {
 public:
  bool Start() { return readers_.Start(); }
  std::string SerialPath() const override { return readers_.SerialPath(); }
  HidBackend& Hid() override { return readers_.Hid(); }
  void SwipeSampleCard() override { readers_.Swipe(SampleCard()); }

 private:
  SimulatedReaders readers_;
};

}  // namespace

std::unique_ptr<SimulatedReader> StartSimulatedCtlReader() {
  auto reader = std::make_unique<SimulatedCtlReader>();
  if (!reader->Start()) return nullptr;
  return reader;
}

}  // namespace tavrel
