// The world of a test's reader connections: the test's log, the simulated
// HID reader (or no USB-HID at all), no pause before a HID open, no serial
// ports listed unless the test lists some, and the system's device events.
#pragma once

#include <cerrno>

#include "reader/reader_context.h"
#include "tests/support/test_util.h"

namespace tavrel {

inline ReaderContext TestReaderContext(const DiagnosticLog& log, HidBackend* hid = nullptr,
                                       SerialPortSource ports = {}) {
  ReaderContext context;
  context.Log = log;
  context.Hid = hid;
  context.HidOpenPause = NoPause;
  context.PortSource = std::move(ports);
  context.DeviceEvents = [] { return MakeDeviceWatcher(); };
  return context;
}

// A HID backend that a test points at one simulated reader after another,
// for a connection made before the reader: with none, no HID devices.
class HidBackendSlot : public HidBackend {
 public:
  void Use(HidBackend* backend) { backend_ = backend; }
  std::optional<std::vector<std::string>> Enumerate() override {
    return backend_ != nullptr ? backend_->Enumerate() : std::vector<std::string>();
  }
  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access, int& error) override {
    if (backend_ != nullptr) return backend_->Open(path, access, error);
    error = ENODEV;
    return nullptr;
  }

 private:
  HidBackend* backend_ = nullptr;
};

}  // namespace tavrel
