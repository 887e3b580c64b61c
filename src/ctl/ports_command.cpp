// ports: every serial port and every Q350 reader on USB-HID, one a line as
// "NAME<TAB>DESCRIPTION", NAME as --port takes it; the description is empty
// when the system has none. A port this user may not open has a third column,
// "no access: " and what grants access. With no reader on USB-HID, a line
// "USB-HID<TAB>no usable Q350 reader: WHY" says why.
#include "ctl/command_context.h"
#include "diag/text_escape.h"
#include "reader/port_listing.h"
#include "reader/reader_connection.h"

namespace tavrel {

namespace {

std::string DescriptionOf(const ReaderPort& port) {
  if (port.Link == LinkKind::UsbHid) {
    return port.Description.empty() ? "Q350 reader" : EscapeBytes(port.Description);
  }
  // A port without a description of its own is described by its name: not
  // worth saying twice.
  const bool onlyTheName = port.Description == port.Name || port.Description == port.DevicePath ||
                           "/dev/" + port.Description == port.DevicePath;
  return onlyTheName ? std::string() : EscapeBytes(port.Description);
}

void ShowPort(std::ostream& out, const ReaderPort& port) {
  out << EscapeBytes(port.Name) << '\t' << DescriptionOf(port);
  if (!port.Accessible) out << "\tno access: " << EscapeBytes(port.AccessProblem);
  out << '\n';
}

}  // namespace

int RunPorts(CtlContext& context) {
  const std::vector<ReaderPort> ports = ListReaderPorts(context.reader);
  bool anyHid = false;
  // A port that another program holds is left out, as it cannot be opened now.
  for (const ReaderPort& port : ports) {
    if (port.Link == LinkKind::Serial && !port.HeldBy) ShowPort(context.out, port);
  }
  if (!context.simulatedSerialPath.empty()) {
    context.out << "sim\tsimulated Q350 reader (" << EscapeBytes(context.simulatedSerialPath) << ")\n";
  }
  for (const ReaderPort& port : ports) {
    if (port.Link != LinkKind::UsbHid) continue;
    ShowPort(context.out, port);
    anyHid = true;
  }
  if (!anyHid) {
    // No reader listed: the open says why, in words an operator can act on.
    ReaderConnection link(context.reader);
    const OpenOutcome opened = link.Open(kUsbHidPortName);
    link.Close();
    if (!opened.Usable()) context.out << kUsbHidPortName << "\tno usable Q350 reader: " << opened.Failure << '\n';
  }
  context.out.flush();
  return 0;
}

}  // namespace tavrel
