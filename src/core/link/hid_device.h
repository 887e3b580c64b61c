// One small interface for a HID device, behind which the USB-HID link talks to
// either the hidapi backend (real readers) or the simulated reader. The link
// never knows which one it has: whoever makes the link hands it its backend.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrel {

struct HidAttributes {
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  uint16_t VersionNumber = 0;  // the USB release number
};

// A string of the device as UTF-16LE bytes in a 128-byte buffer, NUL-padded.
using HidStringBuffer = std::array<uint8_t, 128>;

// What an input read found, without blocking.
enum class HidReadResult { Received, NothingYet, Failed };

class HidDevice {
 public:
  virtual ~HidDevice() = default;

  [[nodiscard]] virtual bool GetAttributes(HidAttributes& attributes) = 0;
  [[nodiscard]] virtual bool GetReportDescriptor(std::vector<uint8_t>& descriptor) = 0;
  [[nodiscard]] virtual bool GetProductString(HidStringBuffer& text) = 0;

  // Feature reports: byte 0 is the report ID (0 when the device uses none),
  // the whole buffer is one report of the feature report length.
  [[nodiscard]] virtual bool SetFeature(std::span<const uint8_t> report) = 0;
  [[nodiscard]] virtual bool GetFeature(std::span<uint8_t> report) = 0;

  // One input report into `report`, report ID in byte 0 (0 when the device uses
  // none). `bytesRead` is set on Received.
  [[nodiscard]] virtual HidReadResult ReadInput(std::span<uint8_t> report, size_t& bytesRead) = 0;
  // Discards the input reports queued for the device.
  [[nodiscard]] virtual bool FlushInput() = 0;
  // True once a call failed because the device has gone away (unplugged):
  // every further call fails too, and waiting for it is pointless: the reader is
  // lost. A backend that cannot tell says false, and its refused sends are
  // tried again until the send limit.
  virtual bool Gone() const { return false; }
};

enum class HidAccess { ReadWrite, AttributesOnly };

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // The paths of the HID interfaces present now; nullopt when the list cannot be had.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> Enumerate() = 0;
  // Opens one interface; nullptr on failure, with errno-style `error` set.
  [[nodiscard]] virtual std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access, int& error) = 0;
};

}  // namespace tavrel
