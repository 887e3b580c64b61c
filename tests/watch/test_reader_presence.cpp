// A reader that goes away and comes back: what the connection makes of each
// event, on a real pseudo terminal and on the simulated HID reader.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/exchange.h"
#include "reader/reader_connection.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

using Presence = ReaderConnection::Presence;
using Change = ReaderConnection::PresenceChange;

// One simulated reader on one link, and the connection that follows it.
class Bench {
 public:
  Bench(bool serial, const std::string& linkPath, const DiagnosticLog& log)
      : serial_(serial), pty_(PtyReaderOptions{}, linkPath), connection_(TestReaderContext(log, &hid_)) {}

  bool Open() {
    if (!serial_) return connection_.OpenHid().Usable();
    return pty_.Start() && connection_.OpenSerial(pty_.LinkPath()).Usable();
  }
  void Unplug() { serial_ ? pty_.Vanish() : hid_.Unplug(); }
  void Replug() { serial_ ? (void)pty_.Replug() : hid_.Replug(); }
  ReaderConnection& Connection() { return connection_; }
  PtyReader& Serial() { return pty_; }
  SimHidBackend& Hid() { return hid_; }

 private:
  bool serial_;
  PtyReader pty_;
  SimHidBackend hid_;
  ReaderConnection connection_;
};

enum class Step { Check, Unplug, Replug, OperatorClose, FailedOpen, RemovedEvent, AddedEvent };

struct Case {
  const char* name;
  std::vector<Step> steps;
  Change lastChange;  // of the last Check
  Presence state;     // after the last step
};

class ReaderPresenceTest : public CoreFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ReaderPresenceTest, EventsAgainstTheConnectionsState) {
  const Case cases[] = {
      {"still there", {Step::Check}, Change::None, Presence::Open},
      {"unplugged", {Step::Unplug, Step::Check}, Change::Lost, Presence::Lost},
      {"unplugged, stays away", {Step::Unplug, Step::Check, Step::Check}, Change::None, Presence::Lost},
      {"unplugged and back", {Step::Unplug, Step::Check, Step::Replug, Step::Check}, Change::Returned, Presence::Open},
      {"swapped, the watcher telling", {Step::Unplug, Step::Replug, Step::RemovedEvent, Step::AddedEvent},
       Change::Returned, Presence::Open},
      {"closed by the operator while away",
       {Step::Unplug, Step::Check, Step::OperatorClose, Step::Replug, Step::Check},
       Change::None,
       Presence::Closed},
      // The operator's open fails while the reader is away: it is still awaited.
      {"an open that failed while away",
       {Step::Unplug, Step::Check, Step::FailedOpen, Step::Check, Step::Replug, Step::Check},
       Change::Returned,
       Presence::Open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(GetParam(), TempPath("q350"), Log());
    ASSERT_TRUE(bench.Open());
    ReaderConnection& connection = bench.Connection();
    Change last = Change::None;
    for (const Step step : c.steps) {
      switch (step) {
        case Step::Check:
          last = connection.CheckPresence();
          break;
        case Step::Unplug:
          bench.Unplug();
          break;
        case Step::Replug:
          bench.Replug();
          break;
        case Step::OperatorClose:
          connection.Close();
          break;
        case Step::FailedOpen: {
          const OpenOutcome outcome = GetParam() ? connection.OpenSerial(TempPath("q350")) : connection.OpenHid();
          EXPECT_FALSE(outcome.Opened());
          EXPECT_EQ(connection.State(), Presence::Lost);
          break;
        }
        case Step::RemovedEvent:
        case Step::AddedEvent: {
          const DeviceChange change = step == Step::RemovedEvent ? DeviceChange::Removed : DeviceChange::Added;
          const std::string path = GetParam() ? TempPath("q350") : std::string(kSimReaderPath);
          last = connection.OnDeviceEvent({change, DeviceSubsystem::Tty, path});
          break;
        }
      }
    }
    EXPECT_EQ(last, c.lastChange);
    EXPECT_EQ(connection.State(), c.state);
    if (c.state == Presence::Open) {
      EXPECT_TRUE(connection.RequestReaderVersion().Version);
    }
    if (c.state == Presence::Lost) {
      EXPECT_EQ(connection.Link(), LinkKind::None);
      EXPECT_EQ(connection.LostPort(), GetParam() ? TempPath("q350") : std::string("USB-HID"));
    }
  }
  EXPECT_NE(ReadLog().find("The reader on "), std::string::npos);
  EXPECT_NE(ReadLog().find(" was removed\n"), std::string::npos);
  EXPECT_NE(ReadLog().find(" is back\n"), std::string::npos);
}

TEST_P(ReaderPresenceTest, AnExchangeUnderWayEndsWithThePortNotOpen) {
  // The reader goes away while the exchange waits: found by the window's
  // presence check run from the wait's message pump, or by the exchange alone.
  for (const bool presenceCheck : {true, false}) {
    SCOPED_TRACE(presenceCheck ? "presence check" : "exchange alone");
    Bench bench(GetParam(), TempPath("q350"), Log());
    ASSERT_TRUE(bench.Open());
    ReaderConnection& connection = bench.Connection();
    ReaderFaults slow;
    slow.replyDelayMs = 1500;
    GetParam() ? bench.Serial().SetFaults(slow) : bench.Hid().SetReaderFaults(slow);
    int passes = 0;
    connection.SetMessagePump([&] {
      if (++passes != 20) return;
      bench.Unplug();
      if (presenceCheck) {
        EXPECT_EQ(connection.CheckPresence(), Change::Lost);
      }
    });
    int told = 0;
    connection.SetLostListener([&] { ++told; });
    const ExchangeResult result = connection.ReadWorkParam().Exchange;
    EXPECT_EQ(result.Code, ERR_PORT_NOT_OPEN);
    EXPECT_FALSE(connection.Busy());
    EXPECT_EQ(connection.State(), Presence::Lost);
    EXPECT_EQ(connection.Link(), LinkKind::None);
    EXPECT_EQ(told, 1);

    connection.SetMessagePump({});
    GetParam() ? bench.Serial().SetFaults({}) : bench.Hid().SetReaderFaults({});
    bench.Replug();
    EXPECT_EQ(connection.CheckPresence(), Change::Returned);
    EXPECT_TRUE(connection.RequestReaderVersion().Version);
  }
}

// A reader whose IDs matched but whose reports are not the reader's is taken
// without a device, as the window takes it: there is nothing to follow, and it
// is never reported removed.
using ReaderTakenByItsIdsAlone = CoreFixture;

TEST_F(ReaderTakenByItsIdsAlone, IsNeverTakenForLost) {
  SimHidBackend hid;
  hid.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.featureReportId = 2; }));
  ReaderConnection connection(TestReaderContext(Log(), &hid));
  const OpenOutcome opened = connection.OpenHid();
  ASSERT_TRUE(opened.Opened());
  // Taken without its device: the reader's IDs, but not its reports.
  ASSERT_EQ(opened.Failure, "a device with the Q350 reader's IDs is on USB-HID, but its reports are not the reader's");
  EXPECT_EQ(connection.CheckPresence(), Change::None);
  EXPECT_EQ(connection.State(), Presence::Open);
}

// The simulated reader, pulled out as soon as its IDs have been read.
class ReaderPulledOutDuringTheOpen : public HidBackend {
 public:
  SimHidBackend sim{SimHidOptions{257, false}};

  std::optional<std::vector<std::string>> Enumerate() override { return sim.Enumerate(); }
  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access, int& error) override {
    std::unique_ptr<HidDevice> device = sim.Open(path, access, error);
    if (!device) return nullptr;
    return std::make_unique<Device>(std::move(device), sim);
  }

 private:
  class Device : public HidDevice {
   public:
    Device(std::unique_ptr<HidDevice> device, SimHidBackend& sim) : device_(std::move(device)), sim_(sim) {}
    bool GetAttributes(HidAttributes& attributes) override {
      const bool read = device_->GetAttributes(attributes);
      sim_.Unplug();
      return read;
    }
    bool GetReportDescriptor(std::vector<uint8_t>& descriptor) override {
      return device_->GetReportDescriptor(descriptor);
    }
    bool GetProductString(HidStringBuffer& text) override { return device_->GetProductString(text); }
    bool SetFeature(std::span<const uint8_t> report) override { return device_->SetFeature(report); }
    bool GetFeature(std::span<uint8_t> report) override { return device_->GetFeature(report); }
    HidReadResult ReadInput(std::span<uint8_t> report, size_t& bytesRead) override {
      return device_->ReadInput(report, bytesRead);
    }
    bool FlushInput() override { return device_->FlushInput(); }
    bool Gone() const override { return device_->Gone(); }

   private:
    std::unique_ptr<HidDevice> device_;
    SimHidBackend& sim_;
  };
};

// A reader gone before its report descriptor could be read is said to have
// gone, not to have reports that are not the reader's.
TEST_F(ReaderTakenByItsIdsAlone, NorIsAReaderPulledOutWhileItWasOpened) {
  ReaderPulledOutDuringTheOpen hid;
  ReaderConnection connection(TestReaderContext(Log(), &hid));
  const OpenOutcome opened = connection.OpenHid();
  EXPECT_TRUE(opened.Opened());
  EXPECT_EQ(opened.Failure, std::string("the Q350 reader at ") + kSimReaderPath +
                                " went away while it was opened: its report descriptor could not be read");
  EXPECT_EQ(connection.CheckPresence(), Change::None);
}

// A reader whose card reports cannot be read opens, but is not usable, and
// says why; opened by its name it is left closed.
TEST_F(ReaderTakenByItsIdsAlone, NorIsAReaderWhoseCardReportsCannotBeRead) {
  SimHidBackend hid;
  hid.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.withoutTrack2Data = true; }));
  ReaderConnection connection(TestReaderContext(Log(), &hid));
  const OpenOutcome opened = connection.OpenHid();
  EXPECT_TRUE(opened.Opened());
  EXPECT_FALSE(opened.Usable());
  EXPECT_EQ(opened.Failure, "the reader's card reports cannot be read: "
                            "HidP_GetSpecificValueCaps Failed to find Track 2 data usage");
  const OpenOutcome named = connection.Open("USB-HID");
  EXPECT_EQ(named.Failure, opened.Failure);
  EXPECT_EQ(connection.Link(), LinkKind::None);
}

// Two simulated HID readers behind one backend, told apart by a prefix of
// their paths ("a/", "b/").
class TwoHidReaders : public HidBackend {
 public:
  SimHidBackend a{SimHidOptions{257, false}};
  SimHidBackend b{SimHidOptions{257, false}};

  std::optional<std::vector<std::string>> Enumerate() override {
    std::vector<std::string> paths;
    for (const auto& [prefix, reader] : {std::pair{"a/", &a}, std::pair{"b/", &b}}) {
      for (const std::string& path : reader->Enumerate().value_or(std::vector<std::string>())) {
        paths.push_back(prefix + path);
      }
    }
    return paths;
  }
  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access, int& error) override {
    SimHidBackend* reader = path.starts_with("a/") ? &a : path.starts_with("b/") ? &b : nullptr;
    if (reader == nullptr) {
      error = ENODEV;
      return nullptr;
    }
    return reader->Open(path.substr(2), access, error);
  }
};

// "USB-HID" is whichever Q350 reader is first; a reader named by its path is
// that reader alone, and while it is out the other one is not taken for it.
TEST_F(CoreFixture, ALostHidReaderReturnsAsTheReaderItWasOpenedAs) {
  const std::string pathA = std::string("a/") + kSimReaderPath;
  const std::string pathB = std::string("b/") + kSimReaderPath;
  struct Case {
    std::string name;
    Change whileOut;           // a look while reader a is out, b there
    std::string takenWhileOut;  // the reader then open
  };
  const Case cases[] = {
      {"USB-HID:" + pathA, Change::None, ""},
      {"USB-HID", Change::Returned, pathB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoHidReaders readers;
    ReaderConnection connection(TestReaderContext(Log(), &readers));
    ASSERT_TRUE(connection.Open(c.name).Usable());
    ASSERT_EQ(connection.PortName(), pathA);
    readers.a.Unplug();
    ASSERT_EQ(connection.CheckPresence(), Change::Lost);
    EXPECT_EQ(connection.CheckPresence(), c.whileOut);
    EXPECT_EQ(connection.PortName(), c.takenWhileOut);
    if (c.whileOut != Change::None) continue;
    readers.a.Replug();
    EXPECT_EQ(connection.CheckPresence(), Change::Returned);
    EXPECT_EQ(connection.PortName(), pathA);
    // Lost again, it is still followed as itself.
    readers.a.Unplug();
    ASSERT_EQ(connection.CheckPresence(), Change::Lost);
    EXPECT_EQ(connection.CheckPresence(), Change::None);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, ReaderPresenceTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Serial" : "UsbHid"; });

}  // namespace

}  // namespace tavrel
