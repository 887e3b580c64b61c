#include "link/usb_hid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "diag/format.h"
#include "link/device_node.h"
#include "protocol/exchange.h"
#include "protocol/tick.h"

namespace tavrel {

namespace {

// Between two refused tries of one report, so that a device that keeps
// refusing does not keep a core busy.
constexpr uint32_t kRetryPauseMs = 1;

// The report ID of the first button capability of a report type, logged in
// `log`; 0 when the device declares no button of that type, nullopt when the
// query itself fails.
std::optional<uint8_t> FirstButtonReportID(const HidPreparsedData& data, HidReportType type, const char* kind,
                                           const DiagnosticLog& log) {
  std::vector<HidButtonCap> caps;
  const HidStatus status = data.GetButtonCaps(type, caps);
  if (status == HIDP_STATUS_USAGE_NOT_FOUND || (status == HIDP_STATUS_SUCCESS && caps.empty())) return uint8_t{0};
  if (status != HIDP_STATUS_SUCCESS) return std::nullopt;
  const HidButtonCap& first = caps.front();
  log.Print("Button.%s ReportID = %d,UsagePage = %04X,Usage = %04X,Collection = %04X\n", kind, first.ReportID,
            first.UsagePage, first.LinkUsage, first.LinkCollection);
  return first.ReportID;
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
// `refused` tells that transfers were refused for lack of rights.
HidDeviceHandle UsbHidLink::OpenInterface(const std::string& path, bool& refused) {
  int error = 0;
  HidDeviceHandle device = backend_->Open(path, HidAccess::ReadWrite, error);
  refused = !device && IsPermissionError(error);
  LastRefused = refused;
  if (device) return device;
  return backend_->Open(path, HidAccess::AttributesOnly, error);
}

UsbHidLink::WalkEnd UsbHidLink::OpenDevice(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    openPause_(kHidOpenPauseMs);
    bool refused = false;
    HidDevice = OpenInterface(path, refused);
    if (!HidDevice) continue;

    HidAttributes attributes;
    if (!HidDevice->GetAttributes(attributes)) {
      CloseHidPort();
      continue;
    }
    Attributes = attributes;
    if (!IsReaderAttributes(Attributes)) {
      CloseHidPort();
      continue;
    }
    // Other interfaces (keyboards, mice) are commonly closed to users; only
    // the reader's own is worth a word to the operator.
    if (refused) {
      if (RefusedReaderPath.empty()) RefusedReaderPath = path;
      log_.Print(
          "Cannot open %s: permission denied. Install the udev rule for vendor %04x, product %04x (see README) "
          "or run as a member of the group it names.\n",
          path.c_str(), kQ350VendorId, kQ350ProductId);
    }

    std::vector<uint8_t> descriptor;
    if (HidDevice->GetReportDescriptor(descriptor)) PreparsedData = ParseReportDescriptor(descriptor);
    if (!PreparsedData) {
      CloseHidPort();
      continue;
    }

    // The reader's first feature button carries its feature report ID; a
    // device without one, or with another ID, is not the reader. Only when the
    // query itself fails is the device taken, with report ID 0.
    FeatureReportID = OutputReportID = InputReportID = 0;
    const std::optional<uint8_t> featureID =
        FirstButtonReportID(*PreparsedData, HidReportType::Feature, "Feature", log_);
    if (featureID) {
      FeatureReportID = *featureID;
      if (FeatureReportID != kReaderFeatureReportID) {
        CloseHidPort();
        continue;
      }
    }
    OutputReportID =
        FirstButtonReportID(*PreparsedData, HidReportType::Output, "Output", log_).value_or(OutputReportID);
    InputReportID = FirstButtonReportID(*PreparsedData, HidReportType::Input, "Input", log_).value_or(InputReportID);
    Caps = PreparsedData->Caps();
    DevicePath = path;

    Message = "连接到指定设备！！";
    HidStringBuffer text{};
    if (HidDevice->GetProductString(text)) {
      NarrowHidString(text, Product);
    } else {
      Product[0] = '\0';
    }
    text.fill(0);
    if (HidDevice->GetManufacturerString(text)) {
      NarrowHidString(text, Manufacturer);
    } else {
      Manufacturer[0] = '\0';
    }
    return WalkEnd::Accepted;
  }
  CloseHidPort();
  // The IDs of the last interface examined tell a reader refused after its
  // IDs matched (for its feature report ID, say) from no reader at all.
  return IsReaderAttributes(Attributes) ? WalkEnd::ReaderRefused : WalkEnd::NoReader;
}

void UsbHidLink::CloseHidPort() {
  // A pending read is only a note to ask the device again; nothing is in flight.
  ReadPending = false;
  HidDevice.reset();
  PreparsedData.reset();
}

bool UsbHidLink::ReadInputReport(std::span<uint8_t> buffer) {
  const std::span<uint8_t> report = buffer.first(std::min<size_t>(buffer.size(), Caps.InputReportByteLength));
  size_t count = 0;
  const HidReadResult result = HidDevice ? HidDevice->ReadInput(report, count) : HidReadResult::Failed;
  if (result == HidReadResult::Received) {
    ReadPending = false;
    BytesRead = static_cast<uint32_t>(count);
    Message = FormatText("Received %03d Byte!", static_cast<int>(BytesRead));
    return true;
  }
  if (result == HidReadResult::NothingYet) {
    Message = ReadPending ? "Read not done yet." : "The read is pending!";
    ReadPending = true;
    return false;
  }
  const bool wasPending = ReadPending;
  CloseHidPort();
  // The reader tool's own two texts, which differ by the full stop alone.
  Message = wasPending ? "Maybe the device was unplugged" : "Maybe the device was unplugged.";
  return false;
}

HidOpenResult UsbHidLink::OpenHidPort(std::string_view onlyPath) {
  CloseHidPort();
  Attributes = {};
  DevicePath.clear();
  RefusedReaderPath.clear();
  LastRefused = false;

  std::optional<std::vector<std::string>> paths = backend_->Enumerate();
  if (!paths || paths->empty()) return HidOpenResult::NoInterfaces;
  if (!onlyPath.empty()) std::erase_if(*paths, [&](const std::string& path) { return path != onlyPath; });
  // A reader refused after its IDs matched counts as opened with HidDevice
  // closed: its first transfer then reports the port as not open, and the
  // connection says why it cannot be used.
  switch (OpenDevice(*paths)) {
    case WalkEnd::Accepted:
    case WalkEnd::ReaderRefused:
      return HidOpenResult::Opened;
    case WalkEnd::NoReader:
      break;
  }
  return HidOpenResult::NotFound;
}

int UsbHidLink::SendFeatureReport(std::span<const uint8_t> report, uint32_t start, ExchangeControl& control) {
  for (;;) {
    if (!HidDevice || control.DeviceLost()) return ERR_PORT_NOT_OPEN;
    const bool sent = HidDevice->SetFeature(report);
    if (!sent) Message = "发送特征报表失败！！";
    // A device that has gone away takes no report, however long it is tried.
    if (!sent && HidDevice->Gone()) return ERR_PORT_NOT_OPEN;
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
  if (!HidDevice) {
    log_.Print("mHIDPort.HidDevice = %d,USB Disconnect!\n", -1);
    return ERR_PORT_NOT_OPEN;
  }
  const size_t packetSize = Caps.FeatureReportByteLength;
  const uint8_t reportID = FeatureReportID;
  log_.Entry("Use FeatureReport.PacketSize = {},ReportID = {}\n", packetSize, reportID);
  if (packetSize < 2 || frame.empty()) return ERR_SEND_FAILED;

  const size_t payload = packetSize - 1;
  const size_t lastPacket = (frame.size() - 1) / payload;
  log_.Entry("PacketSize = {},TotalPacket = {}\n", packetSize, lastPacket);

  // Queued input reports carry swipes, never replies: one that could not be
  // discarded does no harm to the exchange, and a device that has gone away
  // fails the first report sent, with its own text.
  static_cast<void>(HidDevice->FlushInput());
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
  if (!HidDevice) return ERR_PORT_NOT_OPEN;
  report_.assign(Caps.FeatureReportByteLength, 0);
  if (report_.size() < 2) return ERR_PORT_NOT_OPEN;
  report_[0] = FeatureReportID;
  if (!HidDevice->GetFeature(report_)) {
    Message = "获取特征报表失败！！";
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
