#include "reader/reader_connection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "diag/format.h"
#include "diag/text_escape.h"
#include "link/port_path.h"
#include "reader/open_failure.h"

namespace tavrel {

namespace {

// The backend of a context without USB-HID: it finds no HID devices.
class NoHidBackend : public HidBackend {
 public:
  std::optional<std::vector<std::string>> Enumerate() override { return std::vector<std::string>(); }
  std::unique_ptr<HidDevice> Open(const std::string&, HidAccess, int& error) override {
    error = ENODEV;
    return nullptr;
  }
};

HidBackend& BackendOf(const ReaderContext& context) {
  static NoHidBackend none;  // holds nothing: one serves every connection
  return context.Hid != nullptr ? *context.Hid : none;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool IsUsbHidName(std::string_view name) {
  const std::string_view base = name.substr(0, name.find(':'));
  return SameLetters(base, kUsbHidPortName) && (base.size() == name.size() || name.size() > base.size() + 1);
}

std::optional<std::string> HidReaderNode(std::string_view name) { return HidrawNodeOf(name); }

std::string ReaderIdentity(std::string_view name, HidBackend* hid) {
  // A device node by its number, which every name of it shares.
  const auto device = [](const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return path;
    return "device " + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  };
  const std::string hidReader = std::string(kUsbHidPortName) + ":";
  if (IsUsbHidName(name)) {
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos) return hidReader + device(std::string(name.substr(colon + 1)));
    const std::vector<std::string> readers = hid != nullptr ? FindHidReaders(*hid) : std::vector<std::string>();
    return readers.empty() ? std::string(kUsbHidPortName) : hidReader + device(readers.front());
  }
  if (const std::optional<std::string> node = HidrawNodeOf(name)) return hidReader + device(*node);
  const std::optional<std::string> path = ResolvePortPath(name);
  return "serial " + (path ? device(*path) : std::string(name));
}

ReaderConnection::ReaderConnection(ReaderContext context)
    : context_(std::move(context)), hid_(BackendOf(context_), context_.Log) {
  if (context_.HidOpenPause) hid_.SetOpenPause(context_.HidOpenPause);
  control_.SetClock(context_.Clock);
  control_.SetSleeper(context_.Sleep);
  control_.SetLog(context_.Log);
}

ReaderConnection::~ReaderConnection() { Close(); }

std::unique_ptr<DeviceWatcher> ReaderConnection::WatchDevices() const {
  return context_.DeviceEvents ? context_.DeviceEvents() : nullptr;
}

OpenOutcome ReaderConnection::OpenSerial(std::string_view port) {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  Awaited awaited{lostPort_, lostPin_};
  return KeepAwaitingUnlessOpened(std::move(awaited), OpenSerialPort(port));
}

OpenOutcome ReaderConnection::OpenHid(std::string_view onlyPath) {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  Awaited awaited{lostPort_, lostPin_};
  return KeepAwaitingUnlessOpened(std::move(awaited), OpenHidReader(onlyPath));
}

OpenOutcome ReaderConnection::KeepAwaitingUnlessOpened(Awaited awaited, OpenOutcome outcome) {
  // An open that failed while a lost reader was awaited leaves it awaited: it
  // is still reopened when it returns.
  if (!outcome.Opened()) {
    lostPort_ = std::move(awaited.port);
    lostPin_ = std::move(awaited.pin);
  }
  return outcome;
}

OpenOutcome ReaderConnection::OpenSerialPort(std::string_view port) {
  Close();
  OpenOutcome outcome;
  if (const std::optional<std::string> target = DanglingLinkTarget(port)) {
    outcome.Error = OpenError::SerialOpen;
    outcome.Errno = ENOENT;
    outcome.Failure = EscapeBytes(port) + " is a link to " + EscapeBytes(*target) +
                      ", a device that is not there (is the reader plugged in?)";
    return outcome;
  }
  const std::optional<std::string> path = ResolvePortPath(port);
  if (!path) {
    outcome.Error = OpenError::NotAPortName;
    outcome.Failure = QuotedBytes(port) + " is not a port name: give a serial port such as ttyUSB0, a path under /dev/, or " +
                      kUsbHidPortName;
    return outcome;
  }
  // A port that another program holds by a lock file is not opened at all:
  // the open alone would reset a modem or a board on it, and the two
  // programs' bytes would mix. The lock file is named after the node itself.
  if (LockFileHolder(context_.Ports, PortNodePath(*path))) {
    outcome.Error = OpenError::SerialOpen;
    outcome.Errno = EBUSY;
    outcome.Failure = ExplainSerialOpenFailure(*path, EBUSY, context_.Ports);
    return outcome;
  }
  SerialOpenResult opened = SerialPort::Open(port, context_.Log);
  if (!opened.Port) {
    int error = opened.Errno;
    // The open may have failed on something else first; a node closed to us
    // is the one cause the operator can fix without looking further.
    if (!IsPermissionError(error) && CheckDeviceAccess(*path, context_.Ports).Error == EACCES) error = EACCES;
    if (IsPermissionError(error)) {
      context_.Log.Print("No permission to open %s: add the user to the group that owns it (usually dialout: "
                         "sudo usermod -aG dialout $USER), then log in again.\n",
                         path->c_str());
    }
    outcome.Error = OpenError::SerialOpen;
    outcome.Errno = error;
    // The system refuses a port in exclusive mode with EBUSY, to everyone but
    // root: held by another program, or left so by one that has ended.
    outcome.Failure = error == EBUSY ? ExplainBusySerialPort(*path, context_.Ports)
                                     : ExplainSerialOpenFailure(*path, error, context_.Ports);
    return outcome;
  }
  if (context_.SerialRead) opened.Port->SetReadFunction(context_.SerialRead);
  serial_ = std::make_unique<SerialTransport>(std::move(*opened.Port));
  link_ = LinkKind::Serial;
  portName_ = std::string(port);
  devicePath_ = *path;
  return outcome;
}

OpenOutcome ReaderConnection::OpenHidReader(std::string_view onlyPath) {
  Close();
  OpenOutcome outcome;
  trackCaps_ = {};
  const HidOpenOutcome opened = hid_.OpenHidPort(onlyPath);
  const HidOpenResult result = opened.Result;
  switch (result) {
    case HidOpenResult::Opened:
      break;
    case HidOpenResult::NotFound:
      outcome.Error = OpenError::NoHidReader;
      break;
    case HidOpenResult::NoInterfaces:
      outcome.Error = OpenError::NoHidDevices;
      break;
  }
  CardReportResult cardReports;
  if (result == HidOpenResult::Opened) {
    link_ = LinkKind::UsbHid;
    portName_ = hid_.DevicePath();
    devicePath_ = hid_.DevicePath();
    if (!onlyPath.empty()) {
      hidPin_ = PinnedHidReader{devicePath_, FindUsbIdentity(devicePath_, context_.Ports.Tree)};
      ForgetSharedSerial(*hidPin_);
    }
    cardReports = LookupTrackCaps();
  }
  if (result == HidOpenResult::Opened && hid_.IsOpen() && opened.TakenOpenError != 0) {
    // Taken through a handle that can only read its attributes: every
    // transfer would fail.
    outcome.Failure = ExplainHidOpenFailure(hid_.DevicePath(), opened.TakenOpenError, context_.Ports);
  } else if (result == HidOpenResult::Opened && hid_.IsOpen() && !cardReports.Ok()) {
    // Every card report of such a reader would fail to be read.
    outcome.Failure = "the reader's card reports cannot be read: " + EscapeBytes(cardReports.Failure);
  } else if (result != HidOpenResult::Opened || !hid_.IsOpen()) {
    if (!opened.RefusedReaderPath.empty()) {
      outcome.Failure = ExplainHidRefusal(opened.RefusedReaderPath, context_.Ports);
    } else if (result == HidOpenResult::Opened && !opened.VanishedReaderPath.empty()) {
      outcome.Failure = "the Q350 reader at " + EscapeBytes(opened.VanishedReaderPath) +
                        " went away while it was opened: its report descriptor could not be read";
    } else if (result == HidOpenResult::Opened) {
      outcome.Failure = "a device with the Q350 reader's IDs is on USB-HID, but its reports are not the reader's";
    } else if (result == HidOpenResult::NoInterfaces) {
      outcome.Failure = "no HID devices found (code -2)";
    } else if (!onlyPath.empty() && (opened.LastAttributes.VendorID != 0 || opened.LastAttributes.ProductID != 0)) {
      outcome.Failure = FormatText("%s is not a Q350 reader: it is the HID device %04x:%04x (code -1)",
                                   EscapeBytes(onlyPath).c_str(), opened.LastAttributes.VendorID,
                                   opened.LastAttributes.ProductID);
    } else if (!onlyPath.empty()) {
      outcome.Failure = "no Q350 reader found at " + EscapeBytes(onlyPath) + " (code -1)";
    } else {
      outcome.Failure = "no Q350 reader found on USB-HID (code -1)";
    }
  }
  return outcome;
}

OpenOutcome ReaderConnection::Open(std::string_view name) {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  OpenOutcome outcome;
  if (IsUsbHidName(name)) {
    const size_t colon = name.find(':');
    outcome = OpenHid(colon == std::string_view::npos ? std::string_view() : name.substr(colon + 1));
  } else if (const std::optional<std::string> node = HidrawNodeOf(name)) {
    outcome = OpenHid(*node);
  } else {
    outcome = OpenSerial(name);
  }
  if (outcome.Opened() && !outcome.Usable()) Close();
  return outcome;
}

int ReaderConnection::Close() {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  lostPort_.clear();
  lostPin_.reset();
  return CloseLink();
}

int ReaderConnection::CloseLink() {
  int result = 0;
  if (serial_) result = serial_->Close();
  // An exchange that waits (a handler of its message pump closed the link)
  // still holds the transport: it finds the port closed and ends, and the
  // transport goes once no exchange waits.
  if (serial_ && Busy()) closedWhileBusy_.push_back(std::move(serial_));
  serial_.reset();
  if (link_ == LinkKind::UsbHid) hid_.CloseHidPort();
  link_ = LinkKind::None;
  portName_.clear();
  devicePath_.clear();
  hidPin_.reset();
  knownRecord_.reset();
  closeWhenIdle_ = false;
  replyOwed_ = false;
  control_.ClearDeviceLost();
  return result;
}

ReaderConnection::Presence ReaderConnection::State() const {
  if (!lostPort_.empty()) return Presence::Lost;
  return link_ == LinkKind::None ? Presence::Closed : Presence::Open;
}

void ReaderConnection::MarkLost() {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  if (link_ == LinkKind::None || !lostPort_.empty()) return;
  lostPort_ = link_ == LinkKind::UsbHid ? std::string(kUsbHidPortName) : portName_;
  lostPin_ = hidPin_;
  // A reader plugged in since the open may give the same serial number.
  if (lostPin_) ForgetSharedSerial(*lostPin_);
  context_.Log.Print("The reader on %s was removed\n", lostPort_.c_str());
  control_.ReportDeviceLost();
  if (Busy()) {
    closeWhenIdle_ = true;
  } else {
    CloseLink();
  }
  if (lostListener_) lostListener_();
}

bool ReaderConnection::DeviceGone() {
  if (link_ == LinkKind::Serial) {
    if (!serial_ || serial_->Port().WaitInput(0) == PortInput::Gone) return true;
    const std::optional<std::string> path = ResolvePortPath(portName_);
    return !path || access(path->c_str(), F_OK) != 0;
  }
  // A reader taken by its IDs alone (refused afterwards) has no device to follow.
  if (hid_.DevicePath().empty()) return false;
  const std::optional<std::vector<std::string>> paths = hid_.Backend().Enumerate();
  return paths && std::find(paths->begin(), paths->end(), hid_.DevicePath()) == paths->end();
}

void ReaderConnection::ForgetSharedSerial(PinnedHidReader& pin) {
  if (!pin.identity || pin.identity->Serial.empty()) return;
  for (const std::string& reader : FindHidReaders(hid_.Backend())) {
    if (reader == pin.path) continue;
    const std::optional<UsbIdentity> other = FindUsbIdentity(reader, context_.Ports.Tree);
    if (other && other->Vendor == pin.identity->Vendor && other->Product == pin.identity->Product &&
        other->Serial == pin.identity->Serial) {
      pin.identity->Serial.clear();
      return;
    }
  }
}

std::optional<std::string> ReaderConnection::ReturnedHidReader() {
  const std::vector<std::string> readers = FindHidReaders(hid_.Backend());
  if (!lostPin_) {
    if (readers.empty()) return std::nullopt;
    return std::string();
  }
  // Only the reader that was lost, never another one that is there.
  for (const std::string& reader : readers) {
    if (!lostPin_->identity) {
      if (reader == lostPin_->path) return reader;
      continue;
    }
    const std::optional<UsbIdentity> identity = FindUsbIdentity(reader, context_.Ports.Tree);
    // The pin first: one without its serial number is known by its port alone.
    if (identity && SameUsbDevice(*lostPin_->identity, *identity)) return reader;
  }
  return std::nullopt;
}

ReaderConnection::PresenceChange ReaderConnection::TryReopen() {
  const std::string port = lostPort_;
  const std::optional<PinnedHidReader> pin = lostPin_;
  std::optional<std::string> hidReader;
  if (IsUsbHidName(port)) {
    hidReader = ReturnedHidReader();
    if (!hidReader) return PresenceChange::None;
  } else {
    const std::optional<std::string> path = ResolvePortPath(port);
    if (!path || access(path->c_str(), F_OK) != 0) return PresenceChange::None;
  }
  const OpenOutcome outcome = hidReader ? OpenHid(*hidReader) : OpenSerial(port);
  if (!outcome.Usable()) {
    CloseLink();
    lostPort_ = port;
    lostPin_ = pin;
    return PresenceChange::None;
  }
  context_.Log.Print("The reader on %s is back\n", port.c_str());
  return PresenceChange::Returned;
}

ReaderConnection::PresenceChange ReaderConnection::OnDeviceEvent(const DeviceEvent& event) {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  const bool ours = event.DevicePath == portName_ || event.DevicePath == devicePath_;
  if (event.Change == DeviceChange::Removed && State() == Presence::Open && ours) {
    MarkLost();
    return PresenceChange::Lost;
  }
  return CheckPresence();
}

ReaderConnection::PresenceChange ReaderConnection::CheckPresence() {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  switch (State()) {
    case Presence::Open:
      if (!DeviceGone()) return PresenceChange::None;
      MarkLost();
      return PresenceChange::Lost;
    case Presence::Lost:
      return link_ == LinkKind::None ? TryReopen() : PresenceChange::None;
    case Presence::Closed:
      break;
  }
  return PresenceChange::None;
}

Transport* ReaderConnection::ActiveTransport() {
  switch (link_) {
    case LinkKind::Serial:
      return serial_.get();
    case LinkKind::UsbHid:
      return &hid_;
    case LinkKind::None:
      break;
  }
  return nullptr;
}

ExchangeResult ReaderConnection::SendCommand(uint8_t command, std::span<const uint8_t> data, uint32_t timeoutMs) {
  Transport* const transport = ActiveTransport();
  ExchangeResult result = tavrel::SendCommand(transport, control_, command, data, timeoutMs);
  // The serial transport tells a port that hung up by this code, the HID link
  // a device that has gone away; a link closed (and perhaps opened again)
  // meanwhile was not lost.
  const bool hidGone = link_ == LinkKind::UsbHid && hid_.DeviceGone();
  const bool sameLink = transport == ActiveTransport();
  if (result.Code == ERR_PORT_NOT_OPEN && sameLink && (link_ == LinkKind::Serial || hidGone)) MarkLost();
  // The reader answers every command it was sent, in time or not.
  replyOwed_ = link_ == LinkKind::Serial && sameLink && (result.Code == ERR_TIMEOUT || result.Code == ERR_ABORTED);
  if (closeWhenIdle_ && !Busy()) CloseLink();
  if (!Busy()) closedWhileBusy_.clear();
  return result;
}

VersionQuery ReaderConnection::RequestReaderVersion() {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  VersionQuery query;
  query.Exchange = SendCommand(CMD_GET_VERSION, {}, kVersionTimeoutMs);
  if (query.Code() == 0) query.Version = DecodeVersionReply(query.Exchange.Reply);
  return query;
}

RecordRead ReaderConnection::ReadWorkParam() {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  RecordRead read;
  read.Exchange = SendCommand(CMD_READ_WORKPARAM, {}, kCommandTimeoutMs);
  read.Code = read.Exchange.CodeOrStatus();
  if (read.Code == 0 && read.Exchange.Reply.Length != kWorkParamSize) read.Code = ERR_REPLY_LENGTH;
  if (read.Code != 0) return read;
  WorkParam record;
  std::memcpy(&record, read.Exchange.Reply.Data, kWorkParamSize);
  read.Record = record;
  knownRecord_ = record;
  return read;
}

ExchangeResult ReaderConnection::WriteWorkParam(const WorkParam& record) {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  ExchangeResult result = SendCommand(
      CMD_WRITE_WORKPARAM, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&record), kWorkParamSize),
      kCommandTimeoutMs);
  if (result.CodeOrStatus() == 0) knownRecord_ = record;
  return result;
}

ExchangeResult ReaderConnection::RestoreDefaults() {
  const std::lock_guard<std::recursive_mutex> turn(turn_);
  return SendCommand(CMD_SET_DEFAULT, {}, kCommandTimeoutMs);
}

SerialPort* ReaderConnection::SwipePort() { return serial_ ? &serial_->Port() : nullptr; }

UsbHidLink* ReaderConnection::SwipeHid() { return link_ == LinkKind::UsbHid ? &hid_ : nullptr; }

CardReportResult ReaderConnection::LookupTrackCaps() {
  return tavrel::LookupTrackCaps(hid_.ReportModel(), trackCaps_);
}

const CardData* ReaderConnection::ReadCard(std::span<const uint8_t> report, std::string& why) {
  const CardReportResult read = ParseCardReport(hid_.ReportModel(), trackCaps_, report, card_);
  why = read.Failure;
  return read.Ok() ? &card_ : nullptr;
}

}  // namespace tavrel
