#include "apps/system_context.h"

#include "link/hidapi_backend.h"

namespace tavrel {

ReaderContext SystemReaderContext() {
  ReaderContext context;
  context.Hid = &HidapiBackend();
  context.PortSource = SystemSerialPorts;
  context.DeviceEvents = [] { return MakeDeviceWatcher(); };
  return context;
}

}  // namespace tavrel
