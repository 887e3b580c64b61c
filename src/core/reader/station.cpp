#include "reader/station.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "link/port_path.h"
#include "protocol/exchange_code.h"
#include "reader/reader_connection.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait between two looks at `stop`.
constexpr int kStopCheckMs = 100;

// The device behind a node, the same for every name of it: its number, or
// the node's path where it is no device (a simulated reader).
std::string DeviceOf(const std::string& node) {
  struct stat info {};
  if (stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return node;
  return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

// A reader present now: the name it is opened by, and its device node, which
// removal events name.
struct Candidate {
  std::string name;
  std::string node;
};

// What is known of a name that a reader was found at.
struct Slot {
  std::string node;    // the node it was last found at
  std::string device;  // the device behind it then
  bool done = false;   // served since it was plugged in
};

// A reader being served.
struct Worker {
  std::string name;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

struct Station::State {
  StationSetup setup;
  std::map<std::string, Slot> slots;
  std::vector<Worker> workers;
  std::mutex reportLock;

  std::vector<Candidate> Present();
  void Forget(const std::string& node);
  StationReport Serve(const Candidate& reader);
  void Reap(bool all);
  bool Busy(const std::string& name) const {
    return std::any_of(workers.begin(), workers.end(), [&](const Worker& w) { return w.name == name; });
  }
};

Station::Station(StationSetup setup) : state_(std::make_unique<State>()) {
  state_->setup = std::move(setup);
  if (!state_->setup.Watcher && state_->setup.Reader.DeviceEvents) {
    state_->setup.Watcher = state_->setup.Reader.DeviceEvents();
  }
  if (!state_->setup.Watcher) state_->setup.Watcher = MakeDeviceWatcher();
  if (!state_->setup.UsbSerialPorts) state_->setup.UsbSerialPorts = [] { return FindUsbSerialPorts(); };
  if (!state_->setup.Identity) {
    state_->setup.Identity = [](const std::string& path) { return FindUsbIdentity(path); };
  }
}

Station::~Station() { state_->Reap(true); }

std::vector<Candidate> Station::State::Present() {
  std::vector<Candidate> found;
  std::optional<std::vector<std::string>> hidReaders;
  const auto hidPaths = [&]() -> const std::vector<std::string>& {
    if (!hidReaders) {
      HidBackend* hid = setup.Reader.Hid;
      hidReaders = hid != nullptr ? FindHidReaders(*hid) : std::vector<std::string>();
    }
    return *hidReaders;
  };
  const auto addHid = [&](const std::string& path) { found.push_back({std::string(kUsbHidPortName) + ":" + path, path}); };
  if (setup.Ports.empty()) {
    for (const std::string& port : setup.UsbSerialPorts()) found.push_back({port, ResolvePortPath(port).value_or(port)});
    for (const std::string& path : hidPaths()) addHid(path);
  }
  for (const std::string& port : setup.Ports) {
    if (IsUsbHidName(port)) {
      const size_t colon = port.find(':');
      const std::vector<std::string>& paths = hidPaths();
      if (colon == std::string::npos) {
        for (const std::string& path : paths) addHid(path);
      } else if (std::find(paths.begin(), paths.end(), port.substr(colon + 1)) != paths.end()) {
        found.push_back({port, port.substr(colon + 1)});
      }
      continue;
    }
    const std::optional<std::string> path = ResolvePortPath(port);
    if (path && access(path->c_str(), F_OK) == 0) found.push_back({port, *path});
  }
  return found;
}

// A device that went away: whatever was found at it is to be served again
// when it returns.
void Station::State::Forget(const std::string& node) {
  for (auto& [name, slot] : slots) {
    if (slot.node == node || name == node) slot.done = false;
  }
}

StationReport Station::State::Serve(const Candidate& reader) {
  StationReport report;
  report.Reader = reader.name;
  report.Usb = setup.Identity(reader.node);
  ReaderConnection link(setup.Reader);
  const OpenOutcome opened = link.Open(reader.name);
  if (!opened.Usable()) {
    report.Failure = "open failed: " + opened.Failure;
    return report;
  }
  const VersionQuery query = link.RequestReaderVersion();
  report.Version = query.Version;
  if (!report.Version) {
    const ExchangeResult& version = query.Exchange;
    report.Failure = "version failed: " + DescribeExchangeCode(version.CodeOrStatus() != 0 ? version.CodeOrStatus()
                                                                                           : ERR_REPLY_LENGTH,
                                                               version.Garbled);
    link.Close();
    return report;
  }
  report.Apply = ApplySettings(link, setup.Settings, ApplyMode::Write);
  if (report.Apply.Failure) report.Failure = DescribeApplyFailure(*report.Apply.Failure);
  link.Close();
  return report;
}

void Station::State::Reap(bool all) {
  for (auto it = workers.begin(); it != workers.end();) {
    if (!all && !*it->finished) {
      ++it;
      continue;
    }
    it->thread.join();
    it = workers.erase(it);
  }
}

void Station::Run(const std::function<bool()>& stop, const ReportSink& report) {
  State& s = *state_;
  DeviceWatcher& watcher = *s.setup.Watcher;
  // A port named by its path (a symbolic link, a pseudo terminal) is followed
  // by that path; the watcher's source sees the system's own nodes.
  for (const std::string& port : s.setup.Ports) {
    if (port.find('/') != std::string::npos && !IsUsbHidName(port)) watcher.Watch(port);
  }

  auto nextScan = Clock::now();
  while (!stop()) {
    const auto now = Clock::now();
    bool look = now >= nextScan;
    if (!look) {
      const auto untilScan = std::chrono::duration_cast<std::chrono::milliseconds>(nextScan - now).count();
      const int waitMs = static_cast<int>(std::min<long long>(kStopCheckMs, untilScan + 1));
      pollfd wait{watcher.Descriptor(), POLLIN, 0};
      if (wait.fd >= 0) {
        look = poll(&wait, 1, waitMs) > 0;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      }
      look = look || Clock::now() >= nextScan;
    }
    s.Reap(false);
    if (!look) continue;
    for (const DeviceEvent& event : watcher.Poll()) {
      if (event.Change == DeviceChange::Removed) s.Forget(event.DevicePath);
    }
    if (Clock::now() >= nextScan) nextScan = Clock::now() + std::chrono::milliseconds(s.setup.RescanIntervalMs);

    const std::vector<Candidate> present = s.Present();
    for (auto& [slotName, slot] : s.slots) {
      const std::string& name = slotName;
      const auto here = std::find_if(present.begin(), present.end(), [&](const Candidate& c) { return c.name == name; });
      // Gone, or back as another device (a new node behind the same name).
      if (here == present.end() || here->node != slot.node) slot.done = false;
    }
    for (const Candidate& reader : present) {
      Slot& slot = s.slots[reader.name];
      slot.node = reader.node;
      slot.device = DeviceOf(reader.node);
      if (slot.done || s.Busy(reader.name)) continue;
      slot.done = true;
      // One reader under two names (a link and its node) is served once: a
      // second open would find it taken by the first.
      const bool servedByAnother = std::any_of(s.slots.begin(), s.slots.end(), [&](const auto& other) {
        return other.first != reader.name && other.second.done && other.second.device == slot.device;
      });
      if (servedByAnother) continue;
      Worker worker;
      worker.name = reader.name;
      worker.thread = std::thread([&s, &report, reader, finished = worker.finished] {
        StationReport result = s.Serve(reader);
        result.Time = std::chrono::system_clock::now();
        {
          const std::lock_guard<std::mutex> hold(s.reportLock);
          report(result);
        }
        *finished = true;
      });
      s.workers.push_back(std::move(worker));
    }
  }
  s.Reap(true);
}

}  // namespace tavrel
