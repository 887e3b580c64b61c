#include "apps/system_context.h"

#include "link/hidapi_backend.h"

ReaderContext SystemReaderContext() {
  ReaderContext context;
  context.Hid = &HidapiBackend();
  context.PortSource = SystemSerialPorts;
  context.DeviceEvents = [] { return MakeDeviceWatcher(); };
  return context;
}
