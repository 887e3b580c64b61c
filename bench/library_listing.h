// What the libraries themselves list: libserialport's sp_list_ports and
// hidapi's hid_enumerate, the yardstick of the port listing's benchmark.
#pragma once

#include <hidapi/hidapi.h>
#include <libserialport.h>

#include <cstddef>

// Lists the serial ports and the HID devices once: how many were found.
inline size_t ListWithLibraries() {
  size_t count = 0;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) == SP_OK) {
    while (ports[count] != nullptr) ++count;
    sp_free_port_list(ports);
  }
  hid_device_info* devices = hid_enumerate(0, 0);
  for (const hid_device_info* device = devices; device != nullptr; device = device->next) ++count;
  hid_free_enumeration(devices);
  return count;
}
