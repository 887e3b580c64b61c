#include "reader/port_listing.h"

#include <cerrno>
#include <cstring>

#include "diag/text_escape.h"
#include "link/hidapi_backend.h"
#include "link/usb_hid.h"
#include "reader/open_failure.h"

namespace {

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

// What grants access to a node that refused us. The node's own owner, group
// and mode say best; where they grant access after all (as they do to root),
// the general word for the link is left.
std::string AccessProblem(const std::string& path, const std::string& general) {
  const DeviceAccess access = CheckDeviceAccess(path);
  return access.Granted || access.Explanation.empty() ? general : access.Explanation;
}

ReaderPort SerialEntry(const SerialPortListing& found) {
  const SerialPortInfo& port = found.Port;
  ReaderPort entry;
  // A name with a '/' (a pseudo terminal, "pts/3") is opened by its path.
  entry.Name = port.PortName.find('/') == std::string::npos ? port.PortName : port.DevicePath;
  entry.DevicePath = port.DevicePath;
  entry.Description = port.Description;
  while (!entry.Description.empty() && entry.Description.back() == ' ') entry.Description.pop_back();
  entry.Accessible = found.Accessible;
  if (!found.Accessible) {
    entry.AccessProblem =
        AccessProblem(port.DevicePath, ExplainSerialOpenFailure(port.DevicePath, EACCES, GroupOf(port.DevicePath)));
  }
  return entry;
}

ReaderPort HidEntry(const HidReaderInfo& reader) {
  ReaderPort entry;
  entry.Link = LinkKind::UsbHid;
  entry.Name = std::string(kUsbHidPortName) + ":" + reader.Path;
  entry.DevicePath = reader.Path;
  entry.Description = reader.Product;
  entry.Accessible = reader.OpenError == 0;
  if (IsPermissionError(reader.OpenError)) {
    const std::string rule = ExplainHidPermission(reader.Path);
    entry.AccessProblem = reader.Path.starts_with("/dev/") ? AccessProblem(reader.Path, rule) : rule;
  } else if (reader.OpenError != 0) {
    entry.AccessProblem =
        "cannot open the Q350 reader at " + EscapeBytes(reader.Path) + ": " + std::strerror(reader.OpenError);
  }
  return entry;
}

}  // namespace

std::vector<ReaderPort> ListReaderPorts(HidBackend* hid, const SerialPortSource& serialSource,
                                        const PortProbe& probe) {
  std::vector<ReaderPort> ports;
  for (const SerialPortListing& found : ListSerialPortsWithAccess(serialSource, probe)) {
    ports.push_back(SerialEntry(found));
  }
  for (const HidReaderInfo& reader : ListHidReaders(hid != nullptr ? *hid : HidapiBackend())) {
    ports.push_back(HidEntry(reader));
  }
  return ports;
}
