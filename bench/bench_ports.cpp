// bench_ports: listing the ports of a machine with 64 USB-serial adapters and
// 8 HID devices (2 of them Q350 readers), faked by a umockdev testbed: what
// tavrelctl ports takes, against what libserialport's sp_list_ports and
// hidapi's hid_enumerate alone take on the same devices. Also the listing in
// process (ListReaderPorts, what tavrelctl ports calls) and a tavrelctl that
// only starts, to tell the listing from starting a program; and the two
// library calls as a program of their own, so that both sides pay for starting
// a process and for the libraries' first use.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/library_listing.h"
#include "diag/log.h"
#include "link/hidapi_backend.h"
#include "link/port_discovery.h"
#include "link/usb_hid.h"
#include "reader/port_listing.h"
#include "tests/devices/child_process.h"
#include "tests/devices/preload.h"
#include "tests/devices/testbed.h"

using namespace tavrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;
constexpr int kAdapters = 64;

// The median of kRounds runs, in milliseconds.
double MedianMs(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  RunUnderUmockdevPreload(argc, argv);
  // The listing in process logs as the programs do: to the log folder beside
  // the program, never to the current directory.
  const DiagnosticLog log = ProgramLog();
  DeviceTestbed bed;
  if (!bed.Error().empty()) {
    std::fprintf(stderr, "bench_ports: %s\n", bed.Error().c_str());
    return 1;
  }
  const SerialChip chips[] = {SerialChip::Ftdi, SerialChip::Prolific, SerialChip::SiliconLabs, SerialChip::Wch};
  std::string error;
  for (int i = 0; i < kAdapters && error.empty(); ++i) {
    error = bed.AddUsbSerial(chips[i % 4], "ttyUSB" + std::to_string(i), false);
  }
  for (int i = 0; i < 8 && error.empty(); ++i) {
    const std::string node = "hidraw" + std::to_string(i);
    error = i == 3 || i == 6 ? bed.AddHidReader(node, "Q350-000" + std::to_string(i))
            : i % 2 == 0    ? bed.AddHidKeyboard(node)
                            : bed.AddHidVendorDevice(node);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "bench_ports: %s\n", error.c_str());
    return 1;
  }
  hid_init();

  const ChildResult check = RunChild(TAVRELCTL_PROGRAM, {"ports"}, {}, 60000);
  const size_t lines = static_cast<size_t>(std::count(check.out.begin(), check.out.end(), '\n'));
  std::printf("testbed: %d USB-serial adapters, 8 HID devices (2 Q350 readers); tavrelctl ports lists %zu ports, "
              "the libraries see %zu devices\n",
              kAdapters, lines, ListWithLibraries());
  if (check.status != 0 || lines != kAdapters + 2) {
    std::fprintf(stderr, "bench_ports: tavrelctl ports did not list every port:\n%s%s", check.out.c_str(),
                 check.err.c_str());
    return 1;
  }

  const double baseline = MedianMs([] { ListWithLibraries(); });
  ReaderContext system;
  system.Log = log;
  system.Hid = &HidapiBackend();
  system.PortSource = SystemSerialPorts;
  const double listing = MedianMs([&system] { ListReaderPorts(system); });
  const double program = MedianMs([] { RunChild(TAVRELCTL_PROGRAM, {"ports"}, {}, 60000); });
  const double start = MedianMs([] { RunChild(TAVRELCTL_PROGRAM, {"help"}, {}, 60000); });
  const double libraries = MedianMs([] { RunChild(LIBRARIES_PROGRAM, {}, {}, 60000); });
  std::printf("sp_list_ports + hid_enumerate        %8.2f ms\n", baseline);
  std::printf("ListReaderPorts (in process)         %8.2f ms  %.2fx\n", listing, listing / baseline);
  std::printf("the same two calls (a process)       %8.2f ms\n", libraries);
  std::printf("tavrelctl ports (a process)          %8.2f ms  %.2fx the process above, %.2fx the calls in process\n",
              program, program / libraries, program / baseline);
  std::printf("  of which starting tavrelctl        %8.2f ms (tavrelctl help)\n", start);

  // Where the listing's time goes.
  const double serialFound = MedianMs([] { SystemSerialPorts(); });
  const double serialListed = MedianMs([&log] { ListSerialPortsWithAccess(SystemSerialPorts, {}, log); });
  const double hidFound = MedianMs([] { FindHidReaders(HidapiBackend()); });
  const double hidListed = MedianMs([] { ListHidReaders(HidapiBackend()); });
  std::printf("serial ports found (sysfs)                     %8.2f ms\n", serialFound);
  std::printf("  listed, each judged by its node and locks    %8.2f ms\n", serialListed);
  std::printf("HID readers found                              %8.2f ms\n", hidFound);
  std::printf("  listed (each opened to judge access)         %8.2f ms\n", hidListed);
  return 0;
}
