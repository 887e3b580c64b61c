#include "tests/ctl/ctl_test.h"

#include "apps/simulated_ctl_reader.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "settings/track_format.h"

namespace tavrel {

namespace {

// Interrupts the run as Ctrl-C does, from the deadline on, once a second
// until it has ended: a monitor that never ends (a lost reader it does not
// notice, a return that never comes) ends then, and the test fails instead
// of hanging.
class RunDeadline {
 public:
  explicit RunDeadline(std::chrono::seconds limit) {
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
      passed_ = true;
      while (!ended_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) raise(SIGINT);
    });
  }
  ~RunDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    watchdog_.join();
  }
  RunDeadline(const RunDeadline&) = delete;
  RunDeadline& operator=(const RunDeadline&) = delete;

  bool Passed() {
    std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool passed_ = false;
  std::thread watchdog_;
};

}  // namespace

CtlResult CtlTest::Run(const std::vector<std::string>& args, const CtlHooks& given) {
  CtlHooks hooks = given;
  if (hooks.reader.Hid == nullptr) hooks.reader.Hid = hidReader_.get();
  if (!hooks.reader.HidOpenPause) hooks.reader.HidOpenPause = NoPause;
  if (!hooks.reader.DeviceEvents) hooks.reader.DeviceEvents = [] { return MakeDeviceWatcher(); };
  if (!hooks.simulate) hooks.simulate = StartSimulatedCtlReader;
  hooks.reader.Log = Log();
  std::ostringstream out;
  std::ostringstream err;
  CtlResult result;
  {
    RunDeadline deadline(kRunLimit);
    result.status = RunTavrelctl(args, out, err, hooks);
    if (deadline.Passed()) ADD_FAILURE() << "the run did not end within " << kRunLimit.count() << " s, and was interrupted";
  }
  result.out = out.str();
  result.err = err.str();
  return result;
}

PtyReader& CtlTest::StartSerialReader() {
  serialReaders_.push_back(std::make_unique<PtyReader>());
  PtyReader& reader = *serialReaders_.back();
  EXPECT_TRUE(reader.Start());
  return reader;
}

SimHidBackend& CtlTest::UseHidReader(SimHidOptions options) {
  hidReader_ = std::make_unique<SimHidBackend>(options);
  return *hidReader_;
}

std::string CtlTest::WriteRecord(const std::string& name, const WorkParam& record, size_t size) {
  const std::string path = TempPath(name);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(&record), static_cast<std::streamsize>(size));
  return path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

WorkParam EveryFieldChanged() {
  WorkParam r = DefaultWorkParam();
  EncodeTrackOrder(12, r);  // Track 3/2/1
  SetOptionField(r, OptionField::WarnMode, 1);
  SetOptionField(r, OptionField::HeadPosition, 0);
  SetOptionField(r, OptionField::StxEtx, 1);
  SetOptionField(r, OptionField::IsoAamvaAuto, 1);
  SetOptionField(r, OptionField::SendOnError, 0);
  const uint8_t bits[3] = {6, 7, 7};
  const uint8_t sets[3] = {1, 2, 0};
  const char starts[3] = {'#', '%', '&'};
  const char ends[3] = {'!', '/', '='};
  for (size_t t = 0; t < 3; ++t) {
    r.BitsPerChar[t] = bits[t];
    r.CharSet[t] = sets[t];
    r.SomCode[t] = EncodeSentinel(bits[t], static_cast<uint8_t>(starts[t]));
    r.EomCode[t] = EncodeSentinel(bits[t], static_cast<uint8_t>(ends[t]));
  }
  const uint8_t ss[3] = {0, 'A', 0x07};
  const uint8_t es[3] = {'!', 0xE9, 0};
  std::memcpy(r.OutputSS, ss, 3);
  std::memcpy(r.OutputES, es, 3);
  SetStartMark(0, 1, "A", r);   // CTL+SHIFT A
  SetStartMark(1, 18, "x", r);  // F12 x
  SetStartMark(2, 0, "AB", r);  // text alone
  std::memset(r.EndMark, 0, sizeof r.EndMark);
  SetEndMark(0, 1, r);    // CR
  r.EndMark[2][0] = 'Z';  // no known end mark; track 2 has none
  r.PrefixLength = 5;
  std::memcpy(r.Prefix, "P\r\n\"\\", 5);
  r.SuffixLength = 4;
  std::memcpy(r.Suffix,
              "\xFF"
              "end",
              4);
  r.ErrorCharLength = 1;
  r.ErrorChars[0] = 'E';
  r.HidMode = kHidModeCompliant;
  r.AamvaT3Spaces = 5;
  r.Spare = 0x42;
  return r;
}

}  // namespace tavrel
