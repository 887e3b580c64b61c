#include "reader/port_listing.h"

#include "link/usb_hid.h"
#include "reader/open_failure.h"

namespace tavrel {

namespace {

ReaderPort SerialEntry(const SerialPortListing& found) {
  const SerialPortInfo& port = found.Port;
  ReaderPort entry;
  // A name with a '/' (a pseudo terminal, "pts/3") is opened by its path.
  entry.Name = port.PortName.find('/') == std::string::npos ? port.PortName : port.DevicePath;
  entry.DevicePath = port.DevicePath;
  entry.Description = port.Description;
  while (!entry.Description.empty() && entry.Description.back() == ' ') entry.Description.pop_back();
  entry.Accessible = found.Accessible;
  entry.AccessProblem = found.AccessProblem;
  entry.HeldBy = found.HeldBy;
  return entry;
}

ReaderPort HidEntry(const HidReaderInfo& reader, const PortSystem& system) {
  ReaderPort entry;
  entry.Link = LinkKind::UsbHid;
  entry.Name = std::string(kUsbHidPortName) + ":" + reader.Path;
  entry.DevicePath = reader.Path;
  entry.Description = reader.Product;
  entry.Accessible = reader.OpenError == 0;
  if (reader.OpenError != 0) entry.AccessProblem = ExplainHidOpenFailure(reader.Path, reader.OpenError, system);
  return entry;
}

}  // namespace

std::vector<SerialPortListing> ListSerialPortsWithAccess(const SerialPortSource& source, const PortSystem& system,
                                                         const DiagnosticLog& log) {
  std::vector<SerialPortListing> listing;
  if (!source) return listing;
  std::vector<SerialPortInfo> found;
  FindPortDevices(found, source, log);
  const PortHolders holders(system);
  for (SerialPortInfo& port : found) {
    int error = 0;
    const std::optional<DeviceNodeFacts> node = system.Stat(port.DevicePath, error);
    if (!node) continue;  // gone, or never a port
    SerialPortListing entry;
    const DeviceAccess access = CheckDeviceAccess(port.DevicePath, *node, system);
    entry.Accessible = access.Granted;
    entry.AccessProblem = access.Explanation;
    entry.HeldBy = holders.Of(port.DevicePath, *node);
    FillEmptyNames(port);
    entry.Port = std::move(port);
    listing.push_back(std::move(entry));
  }
  return listing;
}

std::vector<ReaderPort> ListReaderPorts(const ReaderContext& context) {
  std::vector<ReaderPort> ports;
  for (const SerialPortListing& found : ListSerialPortsWithAccess(context.PortSource, context.Ports, context.Log)) {
    ports.push_back(SerialEntry(found));
  }
  if (context.Hid == nullptr) return ports;
  for (const HidReaderInfo& reader : ListHidReaders(*context.Hid)) ports.push_back(HidEntry(reader, context.Ports));
  return ports;
}

}  // namespace tavrel
