// The libraries' own listing as a program of its own: libserialport's
// sp_list_ports and hidapi's hid_enumerate, once, then the end. bench_ports
// runs it beside `tavrelctl ports`, so that both pay for starting a process
// and for the libraries' first use alike.
#include <hidapi/hidapi.h>
#include <libserialport.h>

#include <cstdio>

int main() {
  size_t count = 0;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) == SP_OK) {
    while (ports[count] != nullptr) ++count;
    sp_free_port_list(ports);
  }
  if (hid_init() != 0) return 1;
  hid_device_info* devices = hid_enumerate(0, 0);
  for (const hid_device_info* device = devices; device != nullptr; device = device->next) ++count;
  hid_free_enumeration(devices);
  hid_exit();
  std::printf("%zu\n", count);
  return 0;
}
