#include "link/usb_hid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "diag/format.h"
#include "diag/log.h"
#include "link/device_node.h"
#include "protocol/exchange.h"
#include "protocol/tick.h"

namespace tavrel {

namespace {

// Between two refused tries of one report, so that a device that keeps
// refusing does not keep a core busy.
constexpr uint32_t kRetryPauseMs = 1;

// The first button of a report type, logged in `log`; null when the device declares
// none of that type.
const HidButton* FirstButton(const HidReportModel& model, HidReportType type, const char* kind,
                             const DiagnosticLog& log) {
  const std::span<const HidButton> buttons = model.Buttons(type);
  if (buttons.empty()) return nullptr;
  const HidButton& first = buttons.front();
  log.Print("Button.%s ReportID = %d,UsagePage = %04X,Usage = %04X,Collection = %04X\n", kind, first.ReportId,
            first.UsagePage, first.CollectionUsage, first.Collection);
  return &first;
}

}  // namespace

bool IsReaderAttributes(const HidAttributes& attributes) {
  return attributes.VendorID == kQ350VendorId && attributes.ProductID == kQ350ProductId &&
         attributes.VersionNumber == kQ350Version;
}

void NarrowHidString(const HidStringBuffer& wide, char (&narrow)[kHidStringSize]) {
  size_t length = 0;
  for (size_t i = 0; i < wide.size() && length < kHidStringSize - 1; ++i) {
    if (wide[i] != 0) {
      narrow[length++] = static_cast<char>(wide[i]);
    } else if (i + 1 < wide.size() && wide[i + 1] == 0) {
      break;
    }
  }
  narrow[length] = '\0';
}

std::vector<std::string> FindHidReaders(HidBackend& backend) {
  std::vector<std::string> readers;
  const std::optional<std::vector<std::string>> paths = backend.Enumerate();
  if (!paths) return readers;
  for (const std::string& path : *paths) {
    int error = 0;
    const HidDeviceHandle device = backend.Open(path, HidAccess::AttributesOnly, error);
    HidAttributes attributes;
    if (device && device->GetAttributes(attributes) && IsReaderAttributes(attributes)) readers.push_back(path);
  }
  return readers;
}

std::vector<HidReaderInfo> ListHidReaders(HidBackend& backend) {
  std::vector<HidReaderInfo> readers;
  for (const std::string& path : FindHidReaders(backend)) {
    HidReaderInfo reader;
    reader.Path = path;
    int error = 0;
    HidDeviceHandle device = backend.Open(path, HidAccess::ReadWrite, error);
    if (!device) {
      reader.OpenError = error != 0 ? error : EIO;
      device = backend.Open(path, HidAccess::AttributesOnly, error);
      if (!device) continue;  // gone since it was found
    }
    HidStringBuffer text{};
    char product[kHidStringSize] = {};
    if (device->GetProductString(text)) NarrowHidString(text, product);
    reader.Product = product;
    readers.push_back(std::move(reader));
  }
  return readers;
}

UsbHidLink::UsbHidLink(HidBackend& backend, DiagnosticLog log)
    : backend_(&backend), openPause_(TickSleep), log_(std::move(log)) {}

void UsbHidLink::SetOpenPause(OpenPause pause) { openPause_ = pause ? std::move(pause) : OpenPause(TickSleep); }

// Opens an interface for transfers, or failing that for its attributes only.
// `transferError` is the errno of a failed open for transfers, else 0.
HidDeviceHandle UsbHidLink::OpenInterface(const std::string& path, int& transferError) {
  transferError = 0;
  HidDeviceHandle device = backend_->Open(path, HidAccess::ReadWrite, transferError);
  if (device) {
    transferError = 0;
    return device;
  }
  if (transferError == 0) transferError = EIO;
  int error = 0;
  return backend_->Open(path, HidAccess::AttributesOnly, error);
}

UsbHidLink::WalkEnd UsbHidLink::OpenDevice(const std::vector<std::string>& paths, HidOpenOutcome& outcome) {
  for (const std::string& path : paths) {
    openPause_(kHidOpenPauseMs);
    int transferError = 0;
    device_ = OpenInterface(path, transferError);
    if (!device_) continue;
    const bool refused = IsPermissionError(transferError);

    HidAttributes attributes;
    if (!device_->GetAttributes(attributes)) {
      CloseHidPort();
      continue;
    }
    outcome.LastAttributes = attributes;
    if (!IsReaderAttributes(attributes)) {
      CloseHidPort();
      continue;
    }
    // Other interfaces (keyboards, mice) are commonly closed to users; only
    // the reader's own is worth a word to the operator.
    if (refused) {
      if (outcome.RefusedReaderPath.empty()) outcome.RefusedReaderPath = path;
      log_.Print(
          "Cannot open %s: permission denied. Install the udev rule for vendor %04x, product %04x (see README) "
          "or run as a member of the group it names.\n",
          path.c_str(), kQ350VendorId, kQ350ProductId);
    }

    std::vector<uint8_t> descriptor;
    const bool described = device_->GetReportDescriptor(descriptor);
    outcome.VanishedReaderPath = described ? std::string() : path;
    if (described) model_ = ParseReportDescriptor(descriptor);
    if (!model_) {
      CloseHidPort();
      continue;
    }

    // The reader's first feature button carries its feature report ID; a
    // device without one, or with another ID, is not the reader.
    const HidButton* feature = FirstButton(*model_, HidReportType::Feature, "Feature", log_);
    featureReportId_ = feature != nullptr ? feature->ReportId : 0;
    if (featureReportId_ != kReaderFeatureReportID) {
      CloseHidPort();
      continue;
    }
    // The first output and input buttons are logged as well.
    FirstButton(*model_, HidReportType::Output, "Output", log_);
    FirstButton(*model_, HidReportType::Input, "Input", log_);
    devicePath_ = path;
    outcome.TakenOpenError = transferError;
    return WalkEnd::Accepted;
  }
  CloseHidPort();
  // The IDs of the last interface examined tell a reader refused after its
  // IDs matched (for its feature report ID, say) from no reader at all.
  return IsReaderAttributes(outcome.LastAttributes) ? WalkEnd::ReaderRefused : WalkEnd::NoReader;
}

void UsbHidLink::CloseHidPort() {
  // A pending read is only a note to ask the device again; nothing is in flight.
  readPending_ = false;
  device_.reset();
  model_.reset();
}

HidInputRead UsbHidLink::ReadInputReport(std::span<uint8_t> buffer) {
  const size_t length = model_ ? model_->Summary().InputReportLength : 0;
  const std::span<uint8_t> report = buffer.first(std::min(buffer.size(), length));
  size_t count = 0;
  const HidReadResult result = device_ ? device_->ReadInput(report, count) : HidReadResult::Failed;
  if (result == HidReadResult::Received) {
    readPending_ = false;
    return {HidInputState::Received, count, {}};
  }
  if (result == HidReadResult::NothingYet) {
    readPending_ = true;
    return {HidInputState::Pending, 0, {}};
  }
  const bool wasPending = readPending_;
  CloseHidPort();
  // The reader tool's own two texts, which differ by the full stop alone.
  return {HidInputState::Failed, 0, wasPending ? "Maybe the device was unplugged" : "Maybe the device was unplugged."};
}

HidOpenOutcome UsbHidLink::OpenHidPort(std::string_view onlyPath) {
  CloseHidPort();
  devicePath_.clear();
  HidOpenOutcome outcome;

  std::optional<std::vector<std::string>> paths = backend_->Enumerate();
  if (!paths || paths->empty()) {
    outcome.Result = HidOpenResult::NoInterfaces;
    return outcome;
  }
  if (!onlyPath.empty()) std::erase_if(*paths, [&](const std::string& path) { return path != onlyPath; });
  // A reader refused after its IDs matched counts as opened with no device
  // held: its first transfer then reports the port as not open, and the
  // connection says why it cannot be used.
  switch (OpenDevice(*paths, outcome)) {
    case WalkEnd::Accepted:
    case WalkEnd::ReaderRefused:
      outcome.Result = HidOpenResult::Opened;
      break;
    case WalkEnd::NoReader:
      outcome.Result = HidOpenResult::NotFound;
      break;
  }
  return outcome;
}

uint16_t UsbHidLink::FeatureReportLength() const { return model_ ? model_->Summary().FeatureReportLength : 0; }

int UsbHidLink::SendFeatureReport(std::span<const uint8_t> report, uint32_t start, ExchangeControl& control) {
  for (;;) {
    if (!device_ || control.DeviceLost()) return ERR_PORT_NOT_OPEN;
    const bool sent = device_->SetFeature(report);
    // A device that has gone away takes no report, however long it is tried.
    if (!sent && device_->Gone()) return ERR_PORT_NOT_OPEN;
    if (control.ElapsedSince(start) >= kFeatureSendLimitMs) {
      if (sent) return 0;
      return ERR_TIMEOUT;
    }
    if (control.AbortRequested()) {
      // The abort is spent on this send, as on a wait, so that it cannot end
      // a later wait.
      control.ClearAbort();
      return ERR_ABORTED;
    }
    control.PumpMessages();
    if (sent) return 0;
    control.Pause(kRetryPauseMs);
  }
}

int UsbHidLink::Send(std::span<const uint8_t> frame, ExchangeControl& control) {
  if (!device_) {
    log_.Print("mHIDPort.HidDevice = %d,USB Disconnect!\n", -1);
    return ERR_PORT_NOT_OPEN;
  }
  const size_t packetSize = FeatureReportLength();
  const uint8_t reportID = featureReportId_;
  log_.Entry("Use FeatureReport.PacketSize = {},ReportID = {}\n", packetSize, reportID);
  if (packetSize < 2 || frame.empty()) return ERR_SEND_FAILED;

  const size_t payload = packetSize - 1;
  const size_t lastPacket = (frame.size() - 1) / payload;
  log_.Entry("PacketSize = {},TotalPacket = {}\n", packetSize, lastPacket);

  // Queued input reports carry swipes, never replies: one that could not be
  // discarded does no harm to the exchange, and a device that has gone away
  // fails the first report sent, with its own text.
  static_cast<void>(device_->FlushInput());
  const uint32_t sendStart = control.Now();
  report_.assign(packetSize, 0);
  for (size_t packet = 0; packet <= lastPacket; ++packet) {
    std::fill(report_.begin(), report_.end(), 0);
    report_[0] = reportID;
    const size_t offset = packet * payload;
    std::memcpy(report_.data() + 1, frame.data() + offset, std::min(payload, frame.size() - offset));
    const int sent = SendFeatureReport(report_, sendStart, control);
    if (sent != 0) return sent;
    log_.Dump(report_.data(), report_.size(), 5, "Send {} Byte:", report_.size());
  }
  return 0;
}

int UsbHidLink::Receive(std::span<uint8_t> into, size_t& count, ExchangeControl& /*control*/) {
  count = 0;
  if (!device_) return ERR_PORT_NOT_OPEN;
  report_.assign(FeatureReportLength(), 0);
  if (report_.size() < 2) return ERR_PORT_NOT_OPEN;
  report_[0] = featureReportId_;
  if (!device_->GetFeature(report_)) {
    // A fetch that fails is a device error, reported at once: asking again
    // until the time limit would only make the operator wait for it.
    return ERR_PORT_NOT_OPEN;
  }
  // The first byte is the report ID, not reply data.
  count = std::min(report_.size() - 1, into.size());
  std::memcpy(into.data(), report_.data() + 1, count);
  log_.Dump(report_.data(), report_.size(), 5, "Receive {} Byte", report_.size());
  return 0;
}

int UsbHidLink::AwaitInput(bool /*streamFull*/, ExchangeControl& control) {
  control.Pause(kRetryPauseMs);
  return 0;
}

}  // namespace tavrel
