// The libraries' own listing as a program of its own: libserialport's
// sp_list_ports and hidapi's hid_enumerate, once, then the end. bench_ports
// runs it beside `tavrelctl ports`, so that both pay for starting a process
// and for the libraries' first use alike.
#include <cstdio>

#include "bench/library_listing.h"

int main() {
  if (hid_init() != 0) return 1;
  const size_t count = ListWithLibraries();
  hid_exit();
  std::printf("%zu\n", count);
  return 0;
}
