// How well reader connections run side by side: a record written to a reader
// and read back to check it, on 8 simulated serial readers at once, each
// paced like a 9600-baud line and served through a connection of its own on a
// thread of its own, against the same for one reader alone.
//
// Fleet and single rounds alternate, so that both meet the same load on the
// machine; each reader gets a record of its own in every round, so that a
// reply that went to the wrong connection fails the check. Prints the median
// time of each and their ratio. Target: the fleet takes at most 1.5 times as
// long as one reader.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "reader/reader_connection.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"

using namespace tavrel;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFleetSize = 8;
constexpr int kWarmUp = 1;
constexpr int kRounds = 7;
constexpr double kFleetTarget = 1.5;

struct Reader {
  explicit Reader(const DiagnosticLog& log) : connection(ContextWith(log)) {}
  static ReaderContext ContextWith(const DiagnosticLog& log) {
    ReaderContext context;
    context.Log = log;
    return context;
  }
  PtyReader sim{PtyReaderOptions{.wireTime = true}};
  ReaderConnection connection;
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// A record that only this reader gets in this round.
WorkParam RecordFor(size_t reader, int round) {
  WorkParam record = DefaultWorkParam();
  const int length = std::snprintf(reinterpret_cast<char*>(record.Prefix), sizeof record.Prefix, "R%zuN%d", reader, round);
  record.PrefixLength = static_cast<uint8_t>(length);
  return record;
}

// Writes the record and reads it back: true when the reader holds it and the
// read gives it unchanged.
bool WriteAndVerify(Reader& reader, const WorkParam& record) {
  if (reader.connection.WriteWorkParam(record).CodeOrStatus() != 0) return false;
  const RecordRead read = reader.connection.ReadWorkParam();
  return read.Code == 0 && read.Record && std::memcmp(&*read.Record, &record, kWorkParamSize) == 0;
}

// Runs write-and-verify on the first `count` readers at once, one thread each.
// The wall time in milliseconds, or -1 when any of them failed.
double TimedRound(std::vector<std::unique_ptr<Reader>>& readers, size_t count, int round) {
  std::atomic<size_t> failures{0};
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      if (!WriteAndVerify(*readers[i], RecordFor(i, round))) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double took = Milliseconds(Clock::now() - start);
  return failures == 0 ? took : -1;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tavrel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  // One log for the fleet, as tavrelctl keeps one for all its readers.
  const DiagnosticLog log(std::string(pattern) + "/");

  std::vector<std::unique_ptr<Reader>> readers;
  for (size_t i = 0; i < kFleetSize; ++i) {
    readers.push_back(std::make_unique<Reader>(log));
    Reader& reader = *readers.back();
    if (!reader.sim.Start()) {
      std::fprintf(stderr, "simulated reader %zu could not start\n", i);
      return 1;
    }
    const OpenOutcome opened = reader.connection.OpenSerial(reader.sim.SlavePath());
    if (!opened.Usable()) {
      std::fprintf(stderr, "cannot open %s: %s\n", reader.sim.SlavePath().c_str(), opened.Failure.c_str());
      return 1;
    }
  }

  std::vector<double> single, fleet;
  bool failed = false;
  for (int round = 0; round < kWarmUp + kRounds && !failed; ++round) {
    const double one = TimedRound(readers, 1, round);
    const double all = TimedRound(readers, kFleetSize, round);
    failed = one < 0 || all < 0;
    if (round < kWarmUp || failed) continue;
    single.push_back(one);
    fleet.push_back(all);
  }

  for (auto& reader : readers) reader->connection.Close();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);

  if (failed) {
    std::printf("write and verify failed\n");
    return 1;
  }
  const double ratio = Median(fleet) / Median(single);
  std::printf("Write and verify of one record at 9600 baud, median of %d rounds\n", kRounds);
  const std::string fleetLabel = std::to_string(kFleetSize) + " readers, one thread each";
  std::printf("%-28s %8.1f ms\n", "one reader", Median(single));
  std::printf("%-28s %8.1f ms\n", fleetLabel.c_str(), Median(fleet));
  std::printf("ratio: %.2fx (target at most %.1fx): %s\n", ratio, kFleetTarget,
              ratio <= kFleetTarget ? "target met" : "target missed");
  return 0;
}
