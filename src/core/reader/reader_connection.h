// One reader's connection: the one way to open a reader on either link, follow
// it as it goes and returns, carry out what an operator asks of it (its
// version, its record read and written, its defaults restored) and close it.
// It owns all that one open reader needs: the link and its transport, the
// exchange's control (message pump, clock, abort flag, busy), the HID device
// and its track capabilities, the last card read, and the record last read
// from or written to the reader. Its swipes are taken by a SwipeReader, the
// one other way in to its links. The window holds one; tavrelctl one per
// reader, on threads. Requests from two threads take turns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card/card_data.h"
#include "card/card_report.h"
#include "link/device_node.h"
#include "link/device_watcher.h"
#include "link/hid_device.h"
#include "link/serial_transport.h"
#include "link/usb_hid.h"
#include "link/usb_identity.h"
#include "protocol/exchange.h"
#include "protocol/exchange_code.h"
#include "protocol/exchange_control.h"
#include "protocol/reader_version.h"
#include "reader/reader_context.h"
#include "reader/swipe_source.h"
#include "settings/work_param.h"

namespace tavrel {

// Which link is open; the numbers are those the log shows.
enum class LinkKind : int { None = 0, Serial = 1, UsbHid = 2 };

// Why an open failed.
enum class OpenError {
  None,          // the link opened
  NotAPortName,  // the name names no serial port
  SerialOpen,    // the serial port would not open: the errno says why
  NoHidDevices,  // no HID interface at all, or they cannot be listed
  NoHidReader,   // no HID interface passed as the reader
};

// What an open gave.
struct OpenOutcome {
  OpenError Error = OpenError::None;
  // With SerialOpen: the errno of the failed open (ENOENT for a link to a
  // device that is not there); 0 when the system gave none.
  int Errno = 0;
  // Why the reader cannot be used, in words an operator can act on; empty
  // when it can. A HID reader may open and still be unusable, e.g. when its
  // node may be read for its IDs but not written.
  std::string Failure;

  bool Opened() const { return Error == OpenError::None; }
  bool Usable() const { return Opened() && Failure.empty(); }
};

// The reader's record as a read gave it: Code is 0, an exchange code, the
// reader's refusing status, or ERR_REPLY_LENGTH for a reply of another size.
struct RecordRead {
  int Code = ERR_NO_INTERFACE;
  ExchangeResult Exchange;
  std::optional<WorkParam> Record;
};

class SwipeReader;

class ReaderConnection : private SwipeSource {
 public:
  // Every seam the connection needs comes from `context`: its HID backend and
  // open pause, how its ports are judged, its exchanges' clock and sleeper,
  // and the log that it, its links and its exchanges write to.
  explicit ReaderConnection(ReaderContext context);
  ~ReaderConnection();
  ReaderConnection(const ReaderConnection&) = delete;
  ReaderConnection& operator=(const ReaderConnection&) = delete;

  // What a window sets on the waits for the reader: the pump that keeps it
  // alive while one waits, and what is told when the first exchange starts
  // and the last one ends.
  void SetMessagePump(ExchangeControl::MessagePump pump) { control_.SetMessagePump(std::move(pump)); }
  void SetBusyWatch(ExchangeControl::BusyWatch watch) { control_.SetBusyWatch(std::move(watch)); }
  // Where the serial ports are listed from, and how they are looked at, to
  // offer them and to say why one cannot be opened.
  const SerialPortSource& PortSource() const { return context_.PortSource; }
  const PortSystem& Ports() const { return context_.Ports; }
  // The log the connection's exchanges and events are written to, for the
  // front ends' own entries about this reader.
  const DiagnosticLog& Log() const { return context_.Log; }
  // A new source of the device events that tell which devices came and
  // went; null when the context has none.
  [[nodiscard]] std::unique_ptr<DeviceWatcher> WatchDevices() const;

  // Opens a serial port by name ("ttyUSB0") or by path under /dev/, closing
  // whatever was open. A port this user may not open is noted in the log. An
  // open that fails while a lost reader is awaited leaves it awaited.
  [[nodiscard]] OpenOutcome OpenSerial(std::string_view port);
  // Opens the first Q350 reader on USB-HID (only the one at `onlyPath` when
  // given), closing whatever was open, and looks up its track capabilities: a
  // reader whose card reports cannot be read opens, but is not usable. An
  // open that fails while a lost reader is awaited leaves it awaited.
  [[nodiscard]] OpenOutcome OpenHid(std::string_view onlyPath = {});
  // Opens a reader by the name an operator gives: a serial port, "USB-HID"
  // (any case), "USB-HID:/dev/hidrawN", or a hidraw node by its path (or a
  // link to it), which is the USB-HID reader there. An unusable reader is left
  // closed.
  [[nodiscard]] OpenOutcome Open(std::string_view name);
  // Closes whatever is open, and forgets a lost reader: 0, or -1 when closing
  // the serial port failed. An exchange waiting on the link (closed from its
  // message pump) ends with ERR_PORT_NOT_OPEN.
  int Close();

  // Following the reader's device while the link is open, and after it went
  // away until it returns or the operator closes or opens another.
  enum class Presence { Closed, Open, Lost };
  enum class PresenceChange { None, Lost, Returned };
  Presence State() const;
  // The name the lost reader was opened by ("ttyUSB0", a path, "USB-HID");
  // empty unless Lost.
  const std::string& LostPort() const override { return lostPort_; }
  // The open link's device has gone away: an exchange under way ends with
  // ERR_PORT_NOT_OPEN, the link closes (once no exchange waits) and its port
  // is kept to reopen. Logged, and told to the lost listener.
  void MarkLost();
  // Called whenever the reader is found lost, by an exchange, a poll or a
  // presence check alike, so that a front end can show it.
  void SetLostListener(std::function<void()> listener) { lostListener_ = std::move(listener); }
  // Looks whether the open reader is still there (Lost when not: MarkLost),
  // and whether a lost one is back (Returned: reopened, logged; the caller asks
  // its version). A serial reader returns at the same name or path, a link
  // included; a USB-HID reader opened as the first one as any reader with the
  // reader's IDs, and one opened by its path as that same reader alone (by its
  // USB serial number unless another reader gives the same one, or else its
  // USB port, on whatever node it comes back on). Call it about once a second
  // and on every device event.
  [[nodiscard]] PresenceChange CheckPresence();
  // What a device watcher saw: the open reader's node removed (by its path,
  // the name it was opened by, or the node that name led to) makes it Lost,
  // even when a new device took its place at once; anything else is a
  // reason to CheckPresence.
  [[nodiscard]] PresenceChange OnDeviceEvent(const DeviceEvent& event);

  LinkKind Link() const { return link_; }
  bool IsOpen() const { return link_ != LinkKind::None; }
  // The serial port's name as it was opened, or the HID device's path.
  const std::string& PortName() const { return portName_; }

  // True while an exchange waits: a poll or a second command must wait its turn.
  bool Busy() const { return control_.Busy(); }

  // The reader's version, asked within kVersionTimeoutMs.
  [[nodiscard]] VersionQuery RequestReaderVersion();
  // Reads the reader's record, within kCommandTimeoutMs as the writes and
  // the reset too; a record read becomes the known record.
  [[nodiscard]] RecordRead ReadWorkParam();
  // Writes `record`; its CodeOrStatus() is what the status line shows. A
  // record written becomes the known record.
  [[nodiscard]] ExchangeResult WriteWorkParam(const WorkParam& record);

  // Resets the reader to its default settings; its CodeOrStatus() is what the
  // status line shows. The known record stays until the record is read again.
  [[nodiscard]] ExchangeResult RestoreDefaults();

  // The record last read from or written to this reader, if any.
  const std::optional<WorkParam>& KnownRecord() const { return knownRecord_; }

 private:
  // SwipeReader takes the swipes: it is a friend only to reach the
  // SwipeSource base, and holds the connection as that alone.
  friend class SwipeReader;

  // A HID reader asked for by its path. Its hidraw node is numbered anew when
  // it is plugged in again, so it is known again by its USB device where
  // sysfs tells one, and else by the path.
  struct PinnedHidReader {
    std::string path;
    // Without its serial number while another reader gives the same one:
    // then only the USB port it sits on tells it apart.
    std::optional<UsbIdentity> identity;
  };
  // Drops the pinned reader's serial number when another Q350 reader present
  // gives the same one.
  void ForgetSharedSerial(PinnedHidReader& pin);

  std::unique_lock<std::recursive_mutex> TakeTurn() override { return std::unique_lock(turn_); }
  SerialPort* SwipePort() override;
  UsbHidLink* SwipeHid() override;
  [[nodiscard]] const CardData* ReadCard(std::span<const uint8_t> report, std::string& why) override;
  [[nodiscard]] bool TakeOwedReply() override { return std::exchange(replyOwed_, false); }

  // Sends `command` over the open link and waits up to `timeoutMs` for the
  // reply; a link found gone is marked lost.
  [[nodiscard]] ExchangeResult SendCommand(uint8_t command, std::span<const uint8_t> data, uint32_t timeoutMs);
  // Finds the element count of each track-data usage of the open HID reader,
  // or says which is missing.
  [[nodiscard]] CardReportResult LookupTrackCaps();
  OpenOutcome OpenSerialPort(std::string_view port);
  OpenOutcome OpenHidReader(std::string_view onlyPath);
  // A lost reader awaited: the name it was opened by, and the one HID reader
  // that may return for it when it was opened by its path.
  struct Awaited {
    std::string port;
    std::optional<PinnedHidReader> pin;
  };
  OpenOutcome KeepAwaitingUnlessOpened(Awaited awaited, OpenOutcome outcome);
  // The reader to reopen for a lost HID reader, by the path to open ("" for
  // the first Q350 reader); nullopt while it is not back.
  std::optional<std::string> ReturnedHidReader();
  Transport* ActiveTransport();
  int CloseLink();
  bool DeviceGone();
  PresenceChange TryReopen();

  ReaderContext context_;
  ExchangeControl control_;
  LinkKind link_ = LinkKind::None;
  std::string portName_;
  std::string devicePath_;  // the node the open link's name led to
  std::unique_ptr<SerialTransport> serial_;
  // Serial links closed while an exchange waited on them, kept until it ends.
  std::vector<std::unique_ptr<SerialTransport>> closedWhileBusy_;
  UsbHidLink hid_;
  TrackCaps trackCaps_;
  CardData card_{};
  std::optional<WorkParam> knownRecord_;
  std::optional<PinnedHidReader> hidPin_;  // the open HID link's reader, when opened by its path
  std::string lostPort_;
  std::optional<PinnedHidReader> lostPin_;  // the lost reader's, when opened by its path
  bool closeWhenIdle_ = false;  // lost during an exchange: closed once it ends
  // The serial reader was sent a command whose wait ended before its reply.
  bool replyOwed_ = false;
  std::function<void()> lostListener_;
  // Held by every operation, open, close and presence look: a request from
  // another thread waits for the one under way. A request made on the same
  // thread while an exchange waits (from the window's message pump) is let
  // in; front ends check Busy() first.
  std::recursive_mutex turn_;
};

inline constexpr const char* kUsbHidPortName = "USB-HID";

// True for "USB-HID" in any case, with or without ":PATH" after it.
bool IsUsbHidName(std::string_view name);

// The hidraw node that a name for a USB-HID reader there leads to: the
// node's path, or a link to it. nullopt for any other name.
std::optional<std::string> HidReaderNode(std::string_view name);

// Which reader a name leads to, the same for every name of one reader, so that
// a reader named twice can be told: a serial port by its device (ttyUSB0,
// /dev/ttyUSB0 and a link to it alike; by its path when nothing is there), a
// USB-HID reader by the device at its path (USB-HID:PATH, the hidraw node or a
// link to it alike), "USB-HID" in any case as the first Q350 reader on `hid`
// (as one of its own when there is none).
std::string ReaderIdentity(std::string_view name, HidBackend* hid);

}  // namespace tavrel
