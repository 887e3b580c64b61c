// The provisioning station over one run with readers coming and going: each
// reader plugged in is set up once, again after it was plugged in anew, and
// one pulled out in the middle of its write is failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "link/device_scan.h"
#include "protocol/exchange.h"
#include "reader/station.h"
#include "reader/station_report.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/apply/apply_test_util.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;
using StationRun = CoreFixture;

const std::string kHidName = std::string("USB-HID:") + kSimReaderPath;

// Waits until the reader has received `command`; false after five seconds.
bool Received(PtyReader& reader, uint8_t command) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (CountCommand(reader.ReceivedFrames(), command) == 0) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Pulls the reader out once its write has arrived. The reader answers in
// pieces (see below): its version at once, the read of its record slowly,
// which leaves the time to make it answer nothing more: the write's answer
// is still to come.
void UnplugDuringWrite(PtyReader& reader) {
  if (Received(reader, CMD_READ_WORKPARAM)) reader.SetFaults(Made<ReaderFaults>([](ReaderFaults& f) { f.silent = true; }));
  Received(reader, CMD_WRITE_WORKPARAM);
  reader.Vanish();
}

// A reader named twice, by a link and by its node, is one reader: set up once,
// not a second time under the other name (where it would be found taken).
TEST_F(StationRun, AReaderUnderTwoNamesIsSetUpOnce) {
  PtyReader reader({}, TempPath("reader"));
  ASSERT_TRUE(reader.Start());
  StationSetup setup;
  setup.Settings = PatchOf(R"({"Suffix": "\\x0D"})");
  setup.Ports = {reader.LinkPath(), reader.SlavePath()};
  setup.Reader = TestReaderContext(Log());
  setup.Watcher = std::make_unique<RescanWatcher>([] { return std::vector<DeviceNode>{}; });
  setup.Identity = [](const std::string&) { return std::nullopt; };
  setup.RescanIntervalMs = 20;

  std::vector<StationReport> reports;
  std::mutex lock;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  std::optional<Clock::time_point> firstReport;
  Station station(std::move(setup));
  station.Run(
      [&] {
        const std::lock_guard<std::mutex> hold(lock);
        if (!reports.empty() && !firstReport) firstReport = Clock::now();
        // Many looks after the first report, for a second one to show.
        return (firstReport && Clock::now() - *firstReport > std::chrono::milliseconds(300)) ||
               Clock::now() > deadline;
      },
      [&](const StationReport& report) {
        const std::lock_guard<std::mutex> hold(lock);
        reports.push_back(report);
      });

  ASSERT_EQ(reports.size(), 1u) << DescribeStationReport(reports.back(), reports.back().Reader);
  EXPECT_TRUE(reports[0].Passed()) << DescribeStationReport(reports[0], reports[0].Reader);
}

TEST_F(StationRun, ReadersComingAndGoing) {
  PtyReader first({}, TempPath("first"));
  PtyReader second({}, TempPath("second"));
  ASSERT_TRUE(first.Start() && second.Start());
  // Answers in pieces of 64 bytes, 300 ms apart: the version (58 bytes) in
  // one, the record (130 bytes) in three.
  second.SetFaults(Made<ReaderFaults>([](ReaderFaults& f) {
    f.pieceSize = 64;
    f.piecePauseMs = 300;
  }));
  std::thread unplugger(UnplugDuringWrite, std::ref(second));
  SimHidBackend hid;

  StationSetup setup;
  setup.Settings = PatchOf(R"({"Suffix": "\\x0D"})");
  setup.Ports = {first.LinkPath(), second.LinkPath(), "USB-HID"};
  setup.Reader = TestReaderContext(Log(), &hid);
  // Only the paths the station watches itself come and go; the system's own
  // nodes are left out.
  setup.Watcher = std::make_unique<RescanWatcher>([] { return std::vector<DeviceNode>{}; });
  const UsbIdentity usb{"1136", "3002", "SN7", "1-1.2"};
  setup.Identity = [&](const std::string& node) {
    return node == kSimReaderPath ? std::optional<UsbIdentity>(usb) : std::nullopt;
  };
  setup.RescanIntervalMs = 20;

  std::mutex lock;
  std::vector<StationReport> reports;
  const auto count = [&] {
    const std::lock_guard<std::mutex> hold(lock);
    return reports.size();
  };
  // The run's course, taken a step at a time by the station's own loop.
  int step = 0;
  Clock::time_point stepTime = Clock::now();
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  const auto next = [&] {
    ++step;
    stepTime = Clock::now();
  };
  const auto stop = [&] {
    const auto since = Clock::now() - stepTime;
    switch (step) {
      case 0:  // every reader plugged in at the start is done
        if (count() == 3) next();
        break;
      case 1:  // and not done again while it stays plugged in
        if (since > std::chrono::milliseconds(300)) {
          EXPECT_EQ(count(), 3u);
          first.Vanish();
          hid.Unplug();
          second.SetFaults({});
          EXPECT_TRUE(second.Replug());
          next();
        }
        break;
      case 2:  // the others plugged in again once the station saw them go
        if (since > std::chrono::milliseconds(200)) {
          EXPECT_TRUE(first.Replug());
          hid.Replug();
          next();
        }
        break;
      default:
        return count() == 6;
    }
    return Clock::now() > deadline;
  };

  Station station(std::move(setup));
  station.Run(stop, [&](const StationReport& report) {
    const std::lock_guard<std::mutex> hold(lock);
    reports.push_back(report);
  });
  unplugger.join();

  ASSERT_EQ(reports.size(), 6u);
  std::map<std::string, std::vector<std::string>> lines;
  for (const StationReport& report : reports) lines[report.Reader].push_back(DescribeStationReport(report, report.Reader));
  const std::string version = " (Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0";
  EXPECT_EQ(lines[first.LinkPath()],
            (std::vector<std::string>{"PASS " + first.LinkPath() + ": changed: Suffix: \"\" -> \"\\x0D\"" + version + ")",
                                      "PASS " + first.LinkPath() + ": unchanged" + version + ")"}));
  EXPECT_EQ(lines[kHidName],
            (std::vector<std::string>{"PASS " + kHidName + ": changed: Suffix: \"\" -> \"\\x0D\"" + version +
                                          "; USB 1136:3002 serial SN7 at 1-1.2)",
                                      "PASS " + kHidName + ": unchanged" + version + "; USB 1136:3002 serial SN7 at 1-1.2)"}));
  ASSERT_EQ(lines[second.LinkPath()].size(), 2u);
  EXPECT_EQ(lines[second.LinkPath()][0].rfind("FAIL " + second.LinkPath() + ": write failed: ", 0), 0u)
      << lines[second.LinkPath()][0];
  EXPECT_EQ(lines[second.LinkPath()][1].rfind("PASS " + second.LinkPath() + ": ", 0), 0u) << lines[second.LinkPath()][1];
  for (PtyReader* reader : {&first, &second}) EXPECT_EQ(reader->Record().SuffixLength, 1);
}

}  // namespace

}  // namespace tavrel
