#include "ctl/reader_link.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "ctl/text_escape.h"
#include "link/port_path.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"
#include "protocol/exchange.h"

namespace {

std::string GroupOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

// A backend that passes every call on to the one in use and notes which
// interfaces refused to open for transfers for lack of rights, so that a
// refused reader can be told apart from a missing one.
class RefusalRecorder : public HidBackend {
 public:
  explicit RefusalRecorder(HidBackend& inner) : inner_(inner) {}

  std::optional<std::vector<std::string>> Enumerate() override { return inner_.Enumerate(); }

  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access, int& error) override {
    std::unique_ptr<HidDevice> device = inner_.Open(path, access, error);
    if (access == HidAccess::ReadWrite) {
      lastPath_ = path;
      lastRefused_ = !device && IsPermissionError(error);
      if (lastRefused_) refused_.push_back(path);
    }
    return device;
  }

  // The interface that the walk looked at last, and whether it was refused.
  const std::string& LastPath() const { return lastPath_; }
  bool LastRefused() const { return lastRefused_; }

  // The first refused interface that is a reader by its attributes.
  std::optional<std::string> RefusedReader() {
    for (const std::string& path : refused_) {
      int error = 0;
      std::unique_ptr<HidDevice> device = inner_.Open(path, HidAccess::AttributesOnly, error);
      HidAttributes attributes;
      if (device && device->GetAttributes(attributes) && attributes.VendorID == kWantedVendorID &&
          attributes.ProductID == kWantedProductID && attributes.VersionNumber == kWantedVersion) {
        return path;
      }
    }
    return std::nullopt;
  }

 private:
  HidBackend& inner_;
  std::string lastPath_;
  bool lastRefused_ = false;
  std::vector<std::string> refused_;
};

}  // namespace

bool IsUsbHidName(std::string_view name) {
  const std::string_view wanted = kUsbHidPortName;
  return std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
}

std::string ExplainSerialOpenFailure(const std::string& path, int error, const std::string& group) {
  const std::string device = EscapeBytes(path);
  if (IsPermissionError(error)) {
    const std::string grantor = group.empty() || group == "root" ? "dialout" : group;
    return "no permission to open " + device + ": add your user to the " + grantor + " group (sudo usermod -aG " +
           grantor + " $USER), then log in again";
  }
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return device + " does not exist (is the reader plugged in?)";
    case EBUSY:
    case EWOULDBLOCK:
    case 0:
      return device + " is in use by another program, or cannot be set up as a serial port";
    case ENOTTY:
      return device + " is not a serial port";
    default:
      return "cannot open " + device + ": " + std::strerror(error);
  }
}

std::string ExplainHidPermission(const std::string& path) {
  return "no permission to open the Q350 reader at " + EscapeBytes(path) +
         ": install a udev rule that grants access to it, e.g. in /etc/udev/rules.d/70-tavrel.rules: "
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1136\", ATTRS{idProduct}==\"3002\", MODE=\"0660\", "
         "GROUP=\"plugdev\", TAG+=\"uaccess\"; then run sudo udevadm control --reload, replug the reader, "
         "and make sure your user is in that group";
}

bool ReaderConnection::Open(const std::string& port, std::string& failure) {
  Close();
  const bool opened = IsUsbHidName(port) ? OpenHid(failure) : OpenSerial(port, failure);
  if (!opened) ActiveInterface = INTERFACE_NONE;
  return opened;
}

bool ReaderConnection::OpenSerial(const std::string& port, std::string& failure) {
  const std::optional<std::string> path = ResolvePortPath(port);
  if (!path) {
    failure = QuotedBytes(port) + " is not a port name: give a serial port such as ttyUSB0, a path under /dev/, or " +
              kUsbHidPortName;
    return false;
  }
  errno = 0;
  ComHandle = OpenComPort(port);
  if (!ComHandle) {
    int error = errno;
    // The open may have failed on something else first; a node closed to us
    // is the one cause the operator can fix without looking further.
    if (!IsPermissionError(error) && access(path->c_str(), R_OK | W_OK) != 0 && errno == EACCES) error = EACCES;
    failure = ExplainSerialOpenFailure(*path, error, GroupOf(*path));
    return false;
  }
  ActiveInterface = INTERFACE_COM;
  open_ = true;
  hid_ = false;
  serialPath_ = *path;
  return true;
}

bool ReaderConnection::OpenHid(std::string& failure) {
  HidBackend& inner = ActiveHidBackend();
  RefusalRecorder recorder(inner);
  SetHidBackend(&recorder);
  const int result = OpenHidPort();
  SetHidBackend(&inner);

  if (result == 0 && mHIDPort.HidDevice && recorder.LastRefused()) {
    // Taken through a handle that can only read its attributes: every
    // transfer would fail, so say why now.
    CloseHidPort();
    failure = ExplainHidPermission(recorder.LastPath());
    return false;
  }
  if (result != 0 || !mHIDPort.HidDevice) {
    CloseHidPort();
    if (const std::optional<std::string> refused = recorder.RefusedReader()) {
      failure = ExplainHidPermission(*refused);
    } else if (result == 0) {
      failure = "a device with the Q350 reader's IDs is on USB-HID, but its reports are not the reader's";
    } else if (result == -2) {
      failure = "no HID devices found (code -2)";
    } else {
      failure = "no Q350 reader found on USB-HID (code " + std::to_string(result) + ")";
    }
    return false;
  }
  ActiveInterface = INTERFACE_USB_HID;
  open_ = true;
  hid_ = true;
  serialPath_.clear();
  mHIDPort.LookupTrackCaps();
  return true;
}

void ReaderConnection::Close() {
  if (!open_) return;
  if (hid_) {
    CloseHidPort();
  } else {
    CloseComPort(ComHandle);
  }
  ActiveInterface = INTERFACE_NONE;
  open_ = false;
}
