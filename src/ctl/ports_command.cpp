// ports: the serial ports that discovery finds, and whether a Q350 reader is
// on USB-HID. One port a line, "NAME<TAB>DESCRIPTION", NAME as --port takes it;
// the description is empty when the system has none.
#include "ctl/command_context.h"
#include "diag/text_escape.h"
#include "link/port_discovery.h"
#include "reader/reader_connection.h"

int RunPorts(CtlContext& context) {
  std::vector<SerialPortInfo> ports;
  if (context.hooks.portSource) {
    ListSerialPorts(ports, context.hooks.portSource);
  } else {
    ListSerialPorts(ports);
  }
  for (const SerialPortInfo& port : ports) {
    // A name with a '/' (a pseudo terminal, "pts/3") is opened by its path.
    const std::string& name = port.PortName.find('/') == std::string::npos ? port.PortName : port.DevicePath;
    std::string description = port.Description;
    while (!description.empty() && description.back() == ' ') description.pop_back();
    // A port without a description of its own is described by its name: not
    // worth saying twice.
    if (description == port.PortName || description == port.DevicePath) description.clear();
    context.out << EscapeBytes(name) << '\t' << EscapeBytes(description) << '\n';
  }
  if (!context.simulatedSerialPath.empty()) {
    context.out << "sim\tsimulated Q350 reader (" << EscapeBytes(context.simulatedSerialPath) << ")\n";
  }

  ReaderConnection link(context.hidBackend);
  if (context.hooks.hidOpenPause) link.SetHidOpenPause(context.hooks.hidOpenPause);
  const OpenOutcome opened = link.Open(kUsbHidPortName);
  if (opened.Usable()) {
    const std::string product = link.Hid()->Product;
    context.out << kUsbHidPortName << "\tQ350 reader present" << (product.empty() ? "" : ": " + EscapeBytes(product))
                << '\n';
  } else {
    context.out << kUsbHidPortName << "\tno usable Q350 reader: " << opened.Failure << '\n';
  }
  link.Close();
  context.out.flush();
  return 0;
}
