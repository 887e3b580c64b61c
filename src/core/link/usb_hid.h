// The USB-HID link: finds the reader among the HID interfaces, carries command
// frames to it and replies back in feature reports (the exchange's transport),
// and reads the input reports that carry swiped cards. It moves reports only;
// what a card report holds is read by card/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/log.h"
#include "link/hid_descriptor.h"
#include "link/hid_device.h"
#include "link/q350_ids.h"
#include "protocol/transport.h"

namespace tavrel {

inline constexpr uint8_t kReaderFeatureReportID = 1;
inline constexpr uint32_t kHidOpenPauseMs = 50;
inline constexpr uint32_t kFeatureSendLimitMs = 3000;
inline constexpr size_t kHidStringSize = 128;

using HidDeviceHandle = std::unique_ptr<HidDevice>;

// True for the IDs of a Q350 reader.
bool IsReaderAttributes(const HidAttributes& attributes);

// What opening the HID link found; the numbers are those the log knows.
enum class HidOpenResult : int {
  Opened = 0,        // the reader is taken as opened
  NotFound = -1,     // no interface passed as the reader
  NoInterfaces = -2, // no HID interface at all, or they cannot be listed
};

class UsbHidLink : public Transport {
 public:
  // The pause before each interface is opened during the walk.
  using OpenPause = std::function<void(uint32_t milliseconds)>;

  // Its entries, of the open and of every transfer, go to `log`.
  UsbHidLink(HidBackend& backend, DiagnosticLog log);

  HidDeviceHandle HidDevice;  // null while the link is closed
  HidAttributes Attributes{};  // of the last interface whose attributes could be read
  std::optional<HidPreparsedData> PreparsedData;  // of the open device
  HidCaps Caps{};
  uint32_t BytesRead = 0;  // of the last input read that completed
  uint8_t FeatureReportID = 0;
  uint8_t OutputReportID = 0;
  uint8_t InputReportID = 0;
  bool ReadPending = false;  // an input read found nothing yet and is asked again
  char Manufacturer[kHidStringSize] = {};
  char Product[kHidStringSize] = {};
  std::string Message;             // outcome of the last operation that set it
  std::string DevicePath;          // of the interface taken
  // The first reader of the last walk whose node refused transfers for lack
  // of rights (empty when none), and whether the last interface examined was
  // refused so.
  std::string RefusedReaderPath;
  bool LastRefused = false;

  void SetOpenPause(OpenPause pause);
  // The backend the next open walks; the open device keeps its own.
  void SetBackend(HidBackend& backend) { backend_ = &backend; }
  HidBackend& Backend() const { return *backend_; }

  // Walks the HID interfaces (only `onlyPath` when it is given) and takes the
  // reader: Opened may leave HidDevice closed when the reader's IDs matched
  // but it was refused afterwards (its first transfer then finds the port not
  // open).
  [[nodiscard]] HidOpenResult OpenHidPort(std::string_view onlyPath = {});
  // Forgets any pending input read and closes the device. Safe when closed.
  void CloseHidPort();
  // Reads one input report into `buffer` without blocking; true when one came.
  // A read that found nothing is pending and is tried again by the next call.
  // A failed read closes the device.
  [[nodiscard]] bool ReadInputReport(std::span<uint8_t> buffer);

  // The HID transfer: a command frame split into feature reports, each tried
  // again until the device takes it or kFeatureSendLimitMs has passed.
  [[nodiscard]] int Send(std::span<const uint8_t> frame, ExchangeControl& control) override;
  // One feature report fetched, its report-ID byte dropped. A fetch the
  // device refuses is ERR_PORT_NOT_OPEN at once.
  [[nodiscard]] int Receive(std::span<uint8_t> into, size_t& count, ExchangeControl& control) override;
  [[nodiscard]] int AwaitInput(bool streamFull, ExchangeControl& control) override;
  bool DropsFillerBeforeStart() const override { return true; }

 private:
  // How the walk over the interfaces ended.
  enum class WalkEnd {
    Accepted,       // a reader was taken: HidDevice is open
    ReaderRefused,  // the last interface examined had the reader's IDs but was refused
    NoReader,       // no interface examined had the reader's IDs
  };
  [[nodiscard]] WalkEnd OpenDevice(const std::vector<std::string>& paths);
  HidDeviceHandle OpenInterface(const std::string& path, bool& refused);
  [[nodiscard]] int SendFeatureReport(std::span<const uint8_t> report, uint32_t start, ExchangeControl& control);

  HidBackend* backend_;
  OpenPause openPause_;
  DiagnosticLog log_;
  std::vector<uint8_t> report_;  // one feature report, reused
};

// The Q350 readers on USB-HID now: the paths of the interfaces with the
// reader's IDs (whether or not this user may open them for transfers).
std::vector<std::string> FindHidReaders(HidBackend& backend);

// One Q350 reader on USB-HID, and whether this user may use it.
struct HidReaderInfo {
  std::string Path;    // its hidraw node, "/dev/hidraw2", with the hidapi backend
  int OpenError = 0;   // 0 when it opened for transfers, else the errno of that open
  std::string Product; // its product string, empty when it cannot be read
};

// Every Q350 reader on USB-HID now, in the backend's order; each is opened for
// transfers and closed again to learn whether this user may use it.
std::vector<HidReaderInfo> ListHidReaders(HidBackend& backend);

// A device string (UTF-16LE, NUL-padded) narrowed to bytes: every non-zero
// byte up to the first pair of zero bytes, at most 127, then a NUL.
void NarrowHidString(const HidStringBuffer& wide, char (&narrow)[kHidStringSize]);

}  // namespace tavrel
