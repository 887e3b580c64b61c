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

// What an open's walk over the HID interfaces saw, enough to say why a reader
// cannot be used.
struct HidOpenOutcome {
  HidOpenResult Result = HidOpenResult::NoInterfaces;
  // The errno with which the reader taken failed to open for transfers (for
  // lack of rights, or a device error): it was taken through a handle that
  // reads only its attributes, and every transfer would fail. 0 when it
  // opened for transfers.
  int TakenOpenError = 0;
  // The first reader of the walk whose node refused transfers for lack of
  // rights; empty when none.
  std::string RefusedReaderPath;
  // The last interface with the reader's IDs examined, when its report
  // descriptor could not be read: it went away while it was opened. Empty
  // otherwise.
  std::string VanishedReaderPath;
  // The IDs of the last interface whose attributes could be read; zeros when
  // none could.
  HidAttributes LastAttributes{};
};

// What one look for an input report found.
enum class HidInputState {
  Received,  // a report came
  Pending,   // none yet; the next look asks again
  Failed,    // the read failed and the device is closed
};

struct HidInputRead {
  HidInputState State = HidInputState::Failed;
  size_t Length = 0;  // with Received: the report's bytes, its ID byte included
  std::string Why;    // with Failed: why, in the words the operator is shown

  bool Received() const { return State == HidInputState::Received; }
};

class UsbHidLink : public Transport {
 public:
  // The pause before each interface is opened during the walk.
  using OpenPause = std::function<void(uint32_t milliseconds)>;

  // Its entries, of the open and of every transfer, go to `log`.
  UsbHidLink(HidBackend& backend, DiagnosticLog log);

  void SetOpenPause(OpenPause pause);
  // The backend the link opens its devices through.
  HidBackend& Backend() const { return *backend_; }

  // Walks the HID interfaces (only `onlyPath` when it is given) and takes the
  // reader: Opened may leave no device held when the reader's IDs matched but
  // it was refused afterwards (its first transfer then finds the port not
  // open).
  [[nodiscard]] HidOpenOutcome OpenHidPort(std::string_view onlyPath = {});
  // Forgets any pending input read and closes the device. Safe when closed.
  void CloseHidPort();
  // Reads one input report into `buffer` without blocking. A read that found
  // nothing is pending and is tried again by the next call. A failed read
  // closes the device.
  [[nodiscard]] HidInputRead ReadInputReport(std::span<uint8_t> buffer);

  // A device is held: a reader was taken and has not been closed since.
  bool IsOpen() const { return device_ != nullptr; }
  // The device held has gone away (unplugged); false while none is held.
  bool DeviceGone() const { return device_ && device_->Gone(); }
  // The path of the interface the last open took; empty when it took none.
  const std::string& DevicePath() const { return devicePath_; }
  // What the held device's report descriptor tells; null while none is held.
  const HidReportModel* ReportModel() const { return model_ ? &*model_ : nullptr; }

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
    Accepted,       // a reader was taken: a device is held
    ReaderRefused,  // the last interface examined had the reader's IDs but was refused
    NoReader,       // no interface examined had the reader's IDs
  };
  [[nodiscard]] WalkEnd OpenDevice(const std::vector<std::string>& paths, HidOpenOutcome& outcome);
  HidDeviceHandle OpenInterface(const std::string& path, int& transferError);
  [[nodiscard]] int SendFeatureReport(std::span<const uint8_t> report, uint32_t start, ExchangeControl& control);
  uint16_t FeatureReportLength() const;

  HidBackend* backend_;
  OpenPause openPause_;
  HidDeviceHandle device_;              // null while the link is closed
  std::optional<HidReportModel> model_;  // of the device held
  uint8_t featureReportId_ = 0;
  bool readPending_ = false;  // an input read found nothing yet and is asked again
  std::string devicePath_;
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
