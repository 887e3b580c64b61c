// What `tavrelctl apply` costs over many readers and on a reader that
// already matches.
//
// 1. A one-field patch (a new prefix each round) applied to 32 simulated
//    serial readers at once, each paced like a 9600-baud line, against the
//    same for one reader alone: the command as shipped, run in-process, with
//    a connection and a thread per reader. Rounds alternate, so that both
//    meet the same load on the machine. Target: the 32 take at most 1.5 times
//    as long as the one.
// 2. apply on a reader that already holds the settings, a patch and a whole
//    record: the frames the reader received are counted. Target: one read,
//    no write.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/tavrelctl.h"
#include "diag/log.h"
#include "protocol/exchange.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"

using namespace tavrel;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFleetSize = 32;
constexpr int kWarmUp = 1;
constexpr int kRounds = 5;
constexpr double kFleetTarget = 1.5;

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

size_t Count(const std::vector<std::vector<uint8_t>>& frames, size_t from, uint8_t command) {
  size_t count = 0;
  for (size_t i = from; i < frames.size(); ++i) count += frames[i].size() > 3 && frames[i][3] == command;
  return count;
}

std::string WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// tavrelctl apply on the first `count` readers: the wall time in
// milliseconds, or -1 when it failed or a reader does not hold the prefix.
double TimedApply(const CtlHooks& hooks, std::vector<std::unique_ptr<PtyReader>>& readers, size_t count,
                  const std::string& settings, const std::string& prefix) {
  std::vector<std::string> args{"apply", settings};
  for (size_t i = 0; i < count; ++i) args.insert(args.end(), {"--port", readers[i]->SlavePath()});
  std::ostringstream out, err;
  const Clock::time_point start = Clock::now();
  const int status = RunTavrelctl(args, out, err, hooks);
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "apply failed: %s", err.str().c_str());
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    const WorkParam held = readers[i]->Record();
    if (std::string(reinterpret_cast<const char*>(held.Prefix), held.PrefixLength) != prefix) return -1;
  }
  return took;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tavrel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  // The runs log as the program does.
  CtlHooks hooks;
  hooks.reader.Log = DiagnosticLog(folder + "/");

  std::vector<std::unique_ptr<PtyReader>> readers;
  for (size_t i = 0; i < kFleetSize; ++i) {
    readers.push_back(std::make_unique<PtyReader>(PtyReaderOptions{.wireTime = true}));
    if (!readers.back()->Start()) {
      std::fprintf(stderr, "simulated reader %zu could not start\n", i);
      return 1;
    }
  }

  std::vector<double> single, fleet;
  bool failed = false;
  for (int round = 0; round < kWarmUp + kRounds && !failed; ++round) {
    const std::string prefix = "N" + std::to_string(round);
    const std::string settings = WriteFile(folder + "/prefix.json", "{\"Prefix\": \"" + prefix + "\"}");
    const double one = TimedApply(hooks, readers, 1, settings, prefix);
    // The first reader holds the prefix now: the fleet gets another one.
    const std::string fleetPrefix = prefix + "F";
    const double all = TimedApply(hooks, readers, kFleetSize,
                                  WriteFile(folder + "/fleet.json", "{\"Prefix\": \"" + fleetPrefix + "\"}"),
                                  fleetPrefix);
    failed = one < 0 || all < 0;
    if (round < kWarmUp || failed) continue;
    single.push_back(one);
    fleet.push_back(all);
  }

  // A reader that already holds the settings, as a patch and as a whole record.
  struct Matching {
    const char* what;
    std::string settings;
    size_t reads = 0, writes = 0;
    double took = 0;
  };
  PtyReader& reader = *readers.front();
  const WorkParam held = reader.Record();
  std::vector<Matching> matching{
      {"a one-field patch", WriteFile(folder + "/same.json", "{\"Prefix\": \"" +
                                                                 std::string(reinterpret_cast<const char*>(held.Prefix),
                                                                             held.PrefixLength) + "\"}")},
      {"a whole record", WriteFile(folder + "/same.cfg", std::string(reinterpret_cast<const char*>(&held),
                                                                      kWorkParamSize))},
  };
  for (Matching& m : matching) {
    const size_t before = reader.ReceivedFrames().size();
    std::ostringstream out, err;
    const Clock::time_point start = Clock::now();
    failed = failed || RunTavrelctl({"apply", m.settings, "--port", reader.SlavePath()}, out, err, hooks) != 0 ||
             out.str() != reader.SlavePath() + ": unchanged\n";
    m.took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::vector<std::vector<uint8_t>> frames = reader.ReceivedFrames();
    m.reads = Count(frames, before, CMD_READ_WORKPARAM);
    m.writes = Count(frames, before, CMD_WRITE_WORKPARAM);
  }

  readers.clear();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (failed) {
    std::printf("apply failed\n");
    return 1;
  }

  const double ratio = Median(fleet) / Median(single);
  std::printf("tavrelctl apply of a one-field patch at 9600 baud, median of %d rounds\n", kRounds);
  const std::string fleetLabel = std::to_string(kFleetSize) + " readers, one thread each";
  std::printf("%-30s %8.1f ms\n", "one reader", Median(single));
  std::printf("%-30s %8.1f ms\n", fleetLabel.c_str(), Median(fleet));
  std::printf("ratio: %.2fx (target at most %.1fx): %s\n\n", ratio, kFleetTarget,
              ratio <= kFleetTarget ? "target met" : "target missed");
  bool oneReadNoWrite = true;
  std::printf("apply on a reader that already matches (target: one read, no write)\n");
  for (const Matching& m : matching) {
    std::printf("%-30s %zu read, %zu write, %6.1f ms\n", m.what, m.reads, m.writes, m.took);
    oneReadNoWrite = oneReadNoWrite && m.reads == 1 && m.writes == 0;
  }
  std::printf("%s\n", oneReadNoWrite ? "target met" : "target missed");
  return 0;
}
