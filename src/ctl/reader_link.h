// Opening one reader by the name the operator gives (a serial port or USB-HID)
// and closing it again, keeping ActiveInterface as the window keeps it. When a
// reader cannot be opened, the reason is told in words an operator can act on.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kUsbHidPortName = "USB-HID";

// True for "USB-HID", in any case.
bool IsUsbHidName(std::string_view name);

// Why the serial port at `path` could not be opened. `error` is the errno of
// the failed open (0 when the open itself worked but the port could not be
// taken); `group` owns the device node ("" when unknown).
std::string ExplainSerialOpenFailure(const std::string& path, int error, const std::string& group);

// What to do when the reader's HID device node at `path` is closed to us.
std::string ExplainHidPermission(const std::string& path);

// The one reader open at a time. Closing happens on destruction at the latest.
class ReaderConnection {
 public:
  ReaderConnection() = default;
  ~ReaderConnection() { Close(); }
  ReaderConnection(const ReaderConnection&) = delete;
  ReaderConnection& operator=(const ReaderConnection&) = delete;

  // Opens `port` (a serial port name, a path under /dev/, or USB-HID) and
  // sets ActiveInterface. False, with `failure` set, when it cannot.
  bool Open(const std::string& port, std::string& failure);
  // Closes whatever is open and sets ActiveInterface to INTERFACE_NONE.
  void Close();

  bool IsHid() const { return hid_; }
  // The device path of the open serial port; empty for USB-HID.
  const std::string& SerialPath() const { return serialPath_; }

 private:
  bool OpenSerial(const std::string& port, std::string& failure);
  bool OpenHid(std::string& failure);

  bool open_ = false;
  bool hid_ = false;
  std::string serialPath_;
};
