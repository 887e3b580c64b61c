#include "link/usb_hid.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "diag/format.h"
#include "diag/log.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "protocol/message_pump.h"
#include "protocol/tick.h"

UsbHidLink mHIDPort;

namespace {

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

HidOpenPause openPause = SleepMs;

// Between two refused tries of one report, so that a device that keeps
// refusing does not keep a core busy.
constexpr uint32_t kRetryPauseMs = 1;

uint32_t ElapsedSince(uint32_t start) { return TickCount() - start; }

// Opens an interface for transfers, or failing that for its attributes only.
// `refused` tells that transfers were refused for lack of rights.
HidDeviceHandle OpenInterface(const std::string& path, bool& refused) {
  HidBackend& backend = ActiveHidBackend();
  int error = 0;
  HidDeviceHandle device = backend.Open(path, HidAccess::ReadWrite, error);
  refused = !device && (error == EACCES || error == EPERM);
  if (device) return device;
  return backend.Open(path, HidAccess::AttributesOnly, error);
}

// The report ID of the first button capability of a report type, logged;
// 0 when the device declares no button of that type, nullopt when the query
// itself fails.
std::optional<uint8_t> FirstButtonReportID(const HidPreparsedData& data, HidReportType type, const char* kind) {
  std::vector<HidButtonCap> caps;
  const HidStatus status = data.GetButtonCaps(type, caps);
  if (status == HIDP_STATUS_USAGE_NOT_FOUND || (status == HIDP_STATUS_SUCCESS && caps.empty())) return uint8_t{0};
  if (status != HIDP_STATUS_SUCCESS) return std::nullopt;
  const HidButtonCap& first = caps.front();
  LogPrint("Button.%s ReportID = %d,UsagePage = %04X,Usage = %04X,Collection = %04X\n", kind, first.ReportID,
           first.UsagePage, first.LinkUsage, first.LinkCollection);
  return first.ReportID;
}

// Sends one feature report, trying again until the device takes it or the
// send limit since `start` has passed.
int SendFeatureReport(std::span<const uint8_t> report, uint32_t start) {
  for (;;) {
    if (!mHIDPort.HidDevice) return ERR_PORT_NOT_OPEN;
    const bool sent = mHIDPort.HidDevice->SetFeature(report);
    if (!sent) mHIDPort.Message = "发送特征报表失败！！";
    if (ElapsedSince(start) >= kFeatureSendLimitMs) {
      if (sent) return 0;
      return ERR_TIMEOUT;
    }
    if (AbortWait) return ERR_ABORTED;
    PumpMessages();
    if (sent) return 0;
    SleepMs(kRetryPauseMs);
  }
}

// Fetches one feature report, trying again until the device gives one or the
// time limit since `start` has been reached.
int FetchFeatureReport(std::span<uint8_t> report, uint32_t start, uint32_t limit) {
  for (;;) {
    if (!mHIDPort.HidDevice) return ERR_PORT_NOT_OPEN;
    std::fill(report.begin(), report.end(), 0);
    report[0] = mHIDPort.FeatureReportID;
    const bool fetched = mHIDPort.HidDevice->GetFeature(report);
    if (!fetched) mHIDPort.Message = "获取特征报表失败！！";
    PumpMessages();
    if (AbortWait) return ERR_ABORTED;
    if (fetched) return 0;
    if (ElapsedSince(start) >= limit) return ERR_TIMEOUT;
    SleepMs(kRetryPauseMs);
  }
}

// Collects reply bytes from feature reports until a reply frame parses. Each
// report's first byte is its report ID, not reply data, so only the rest goes
// into the stream.
int CollectReply(std::vector<uint8_t>& report, uint32_t limit) {
  uint8_t stream[kReplyStreamSize];
  size_t collected = 0;
  const uint32_t start = TickCount();
  for (;;) {
    const int fetched = FetchFeatureReport(report, start, limit);
    if (fetched != 0) return fetched;
    const size_t taken = std::min(report.size() - 1, sizeof stream - collected);
    std::memcpy(stream + collected, report.data() + 1, taken);
    collected += taken;
    LogHexDump(report.data(), report.size(), 5, "Receive %d Byte", static_cast<int>(report.size()));
    if (ParseReplyFrame(std::span<const uint8_t>(stream, collected))) return 0;
    if (ElapsedSince(start) >= limit) return ERR_TIMEOUT;
  }
}

}  // namespace

void SetHidOpenPause(HidOpenPause pause) { openPause = pause != nullptr ? pause : SleepMs; }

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

bool UsbHidLink::OpenDevice() {
  const std::optional<std::vector<std::string>> paths = ActiveHidBackend().Enumerate();
  if (!paths) return false;
  for (const std::string& path : *paths) {
    if (HidDevice) return true;
    openPause(kHidOpenPauseMs);
    bool refused = false;
    HidDevice = OpenInterface(path, refused);
    if (!HidDevice) continue;

    HidAttributes attributes;
    if (!HidDevice->GetAttributes(attributes)) {
      CloseDevice();
      continue;
    }
    Attributes = attributes;
    if (Attributes.VendorID != WantedVendorID || Attributes.ProductID != WantedProductID ||
        Attributes.VersionNumber != WantedVersion) {
      CloseDevice();
      continue;
    }
    // Other interfaces (keyboards, mice) are commonly closed to users; only
    // the reader's own is worth a word to the operator.
    if (refused) {
      LogPrint(
          "Cannot open %s: permission denied. Install the udev rule for vendor 1136, product 3002 (see README) "
          "or run as a member of the group it names.\n",
          path.c_str());
    }

    std::vector<uint8_t> descriptor;
    if (HidDevice->GetReportDescriptor(descriptor)) PreparsedData = ParseReportDescriptor(descriptor);
    if (!PreparsedData) {
      CloseDevice();
      continue;
    }

    // The reader's first feature button carries its feature report ID; a
    // device without one, or with another ID, is not the reader. Only when the
    // query itself fails is the device taken, with report ID 0.
    FeatureReportID = OutputReportID = InputReportID = 0;
    const std::optional<uint8_t> featureID = FirstButtonReportID(*PreparsedData, HidReportType::Feature, "Feature");
    if (featureID) {
      FeatureReportID = *featureID;
      if (FeatureReportID != kReaderFeatureReportID) {
        CloseDevice();
        continue;
      }
    }
    OutputReportID = FirstButtonReportID(*PreparsedData, HidReportType::Output, "Output").value_or(OutputReportID);
    InputReportID = FirstButtonReportID(*PreparsedData, HidReportType::Input, "Input").value_or(InputReportID);
    Caps = PreparsedData->Caps();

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
    return true;
  }
  CloseDevice();
  return true;
}

void UsbHidLink::CloseDevice() {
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
  CloseDevice();
  Message = wasPending ? "Maybe the device was unplugged" : "Maybe the device was unplugged.";
  return false;
}

int OpenHidPort() {
  AbortWait = 0;
  mHIDPort.HidDevice.reset();
  mHIDPort.PreparsedData.reset();
  mHIDPort.ReadPending = false;
  mHIDPort.WantedVendorID = kWantedVendorID;
  mHIDPort.WantedProductID = kWantedProductID;
  mHIDPort.WantedVersion = kWantedVersion;

  const std::optional<std::vector<std::string>> paths = ActiveHidBackend().Enumerate();
  if (!paths || paths->empty()) {
    AbortWait = 1;
    return -2;
  }
  if (!mHIDPort.OpenDevice()) {
    AbortWait = 1;
    return -1;
  }
  // The IDs of the last interface examined decide the result: a reader
  // refused after its IDs matched (for its feature report ID, say) counts as
  // opened with HidDevice closed, and its first transfer then reports the port
  // as not open.
  const HidAttributes& found = mHIDPort.Attributes;
  if (found.VendorID == mHIDPort.WantedVendorID && found.ProductID == mHIDPort.WantedProductID &&
      found.VersionNumber == mHIDPort.WantedVersion) {
    return 0;
  }
  AbortWait = 1;
  return -1;
}

void CloseHidPort() { mHIDPort.CloseDevice(); }

int HidTransfer(const uint8_t* frame, size_t count, int32_t timeoutMs) {
  if (!mHIDPort.HidDevice) {
    LogPrint("mHIDPort.HidDevice = %d,USB Disconnect!\n", -1);
    return ERR_PORT_NOT_OPEN;
  }
  const size_t packetSize = mHIDPort.Caps.FeatureReportByteLength;
  const uint8_t reportID = mHIDPort.FeatureReportID;
  LogPrint("Use FeatureReport.PacketSize = %d,ReportID = %d\n", static_cast<int>(packetSize), reportID);
  if (packetSize < 2 || frame == nullptr || count == 0) return ERR_SEND_FAILED;

  const size_t payload = packetSize - 1;
  const size_t lastPacket = (count - 1) / payload;
  LogPrint("PacketSize = %d,TotalPacket = %d\n", static_cast<int>(packetSize), static_cast<int>(lastPacket));

  mHIDPort.HidDevice->FlushInput();
  AbortWait = 0;
  const uint32_t sendStart = TickCount();
  std::vector<uint8_t> report(packetSize);
  for (size_t packet = 0; packet <= lastPacket; ++packet) {
    std::fill(report.begin(), report.end(), 0);
    report[0] = reportID;
    const size_t offset = packet * payload;
    std::memcpy(report.data() + 1, frame + offset, std::min(payload, count - offset));
    const int sent = SendFeatureReport(report, sendStart);
    if (sent != 0) return sent;
    LogHexDump(report.data(), report.size(), 5, "Send %d Byte:", static_cast<int>(report.size()));
  }
  // A time limit of 0 (or below) sends only.
  if (timeoutMs <= 0) return 0;
  return CollectReply(report, static_cast<uint32_t>(timeoutMs));
}
