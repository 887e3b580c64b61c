// How fast the command exchange is over the serial link, and what its wait costs.
//
// 1. For each command of the command table, the median round trip of the
//    exchange over the serial link's transport, as a reader connection runs
//    it, against the simulated reader on a pseudo terminal, beside a baseline: the same command and reply bytes carried over
//    a pseudo terminal between a bare client and a bare peer thread, with no
//    protocol, no log and no message pump. Exchange and baseline rounds
//    alternate, so that both meet the same load on the machine. The exchange is measured as the program runs it, with
//    its log entries written, and once more with the log folder missing (the
//    entries are then dropped), which shows what the log writes cost, and a
//    bare client against a second simulated reader shows what the simulator
//    itself adds to the floor.
//    Target: at most 1.5 times the baseline.
// 2. The processor time of one short exchange (the version query) on the
//    link's own port, beside a floor client on the same port that does
//    only what any client must: purge the port (as the link's purge does:
//    discard both queues, read away what arrived meanwhile), write the
//    command, poll for the answer and read it. Both run in turn on this thread against the
//    same simulated reader; the processor time is this thread's alone. The
//    exchange runs as the program runs it, its log entries written, and in
//    stretches between with the log folder missing; each is set beside the
//    floor rounds of its own stretches.
//    Target: at most 1.3 times the floor client, log on.
// 3. The processor time that a 2000 ms wait with no reply takes, as a share of
//    its wall time. Target: at most 2 %.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "link/serial_port.h"
#include "link/serial_transport.h"
#include "protocol/exchange_control.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "sim/reader_model.h"

using namespace tavrel;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kWarmUp = 20;
constexpr int kRounds = 300;
constexpr double kRoundTripTarget = 1.5;
constexpr double kExchangeCpuTarget = 1.3;
constexpr int kCpuRounds = 10000;
constexpr double kWaitCpuTarget = 0.02;
constexpr uint32_t kSilentWaitMs = 2000;

struct Command {
  const char* name;
  uint8_t code;
  Bytes data;
};

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> samples) {
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

Bytes Frame(const Command& command) {
  CommandFrame frame;
  const size_t size = BuildCommandFrame(command.code, command.data, frame);
  return Bytes(frame.begin(), frame.begin() + static_cast<long>(size));
}

// Reads until `buffer` is full; false when the other end goes away or is silent.
bool ReadFully(int fd, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    pollfd input{fd, POLLIN, 0};
    if (poll(&input, 1, 1000) <= 0) return false;
  }
  return true;
}

bool WriteFully(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd room{fd, POLLOUT, 0};
    if (poll(&room, 1, 1000) <= 0) return false;
  }
  return true;
}

// One round trip on `client`: the command written whole and the answer read
// whole, in microseconds; -1 when either fails.
double TimedRoundTrip(int client, const Bytes& command, Bytes& answer) {
  if (client < 0) return -1;
  const Clock::time_point start = Clock::now();
  if (!WriteFully(client, command.data(), command.size()) || !ReadFully(client, answer.data(), answer.size()))
    return -1;
  return Microseconds(Clock::now() - start);
}

void MakeRaw(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
}

// The floor: a pseudo terminal whose peer thread answers each command's bytes
// with the reply's bytes, and a client that writes and reads them.
class BarePair {
 public:
  BarePair(Bytes command, Bytes reply) : command_(std::move(command)), reply_(std::move(reply)), answer_(reply_.size()) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    MakeRaw(master_);
    client_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (client_ < 0) return;
    MakeRaw(client_);
    peer_ = std::thread([this] {
      Bytes received(command_.size());
      while (ReadFully(master_, received.data(), received.size())) {
        if (!WriteFully(master_, reply_.data(), reply_.size())) break;
      }
    });
  }
  ~BarePair() {
    if (client_ >= 0) close(client_);  // the peer's next read fails and it ends
    if (peer_.joinable()) peer_.join();
    if (master_ >= 0) close(master_);
  }
  BarePair(const BarePair&) = delete;
  BarePair& operator=(const BarePair&) = delete;

  // One round trip in microseconds, or -1.
  double RoundTrip() { return TimedRoundTrip(client_, command_, answer_); }

 private:
  Bytes command_, reply_, answer_;
  int master_ = -1;
  int client_ = -1;
  std::thread peer_;
};

// A bare client of a simulated reader of its own: the simulator's share.
class SimClient {
 public:
  SimClient(Bytes command, size_t replySize) : command_(std::move(command)), answer_(replySize) {
    if (!reader_.Start()) return;
    client_ = open(reader_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (client_ >= 0) MakeRaw(client_);
  }
  ~SimClient() {
    if (client_ >= 0) close(client_);
  }
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  double RoundTrip() { return TimedRoundTrip(client_, command_, answer_); }

 private:
  PtyReader reader_;
  Bytes command_, answer_;
  int client_ = -1;
};

// The serial link as a reader connection holds it: its transport, and the
// exchange's control with no message pump, the monotonic clock and sleeper.
struct SerialLink {
  SerialTransport transport;
  ExchangeControl control;

  int Exchange(const Command& command, uint32_t timeoutMs) {
    return SendCommand(&transport, control, command.code, command.data, timeoutMs).Code;
  }
};

double ExchangeRoundTrip(SerialLink& link, const Command& command) {
  const Clock::time_point start = Clock::now();
  const int code = link.Exchange(command, kCommandTimeoutMs);
  return code == 0 ? Microseconds(Clock::now() - start) : -1;
}

// This thread's processor time in microseconds, to the nanosecond.
double ThreadCpuClock() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The floor: what any client of the reader does for one command on the port,
// with no protocol, no log and no message pump. Purges the port as the serial
// link purges it (both queues discarded, then whatever arrived meanwhile read
// away), writes the frame, then polls and reads until the whole answer is
// there. False when the answer does not come within a second.
bool FloorExchange(int fd, const Bytes& command, Bytes& answer) {
  tcflush(fd, TCIOFLUSH);
  int arrived = 0;
  if (ioctl(fd, FIONREAD, &arrived) == 0 && arrived > 0) {
    std::vector<uint8_t> unwanted(static_cast<size_t>(arrived));
    if (read(fd, unwanted.data(), unwanted.size()) < 0) return false;
  }
  if (!WriteFully(fd, command.data(), command.size())) return false;
  size_t done = 0;
  while (done < answer.size()) {
    pollfd input{fd, POLLIN, 0};
    if (poll(&input, 1, 1000) <= 0) return false;
    const ssize_t n = read(fd, answer.data() + done, answer.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  }
  return true;
}

struct CpuCost {
  double exchange = 0;       // microseconds per exchange, log on
  double unlogged = 0;       // the same, the log folder missing
  double floor = 0;          // microseconds per floor exchange, beside the exchanges with the log on
  double unloggedFloor = 0;  // beside those with the log folder missing
};

// The rounds of one stretch with the log on or off.
constexpr int kCpuBlock = 100;

// The processor time of the exchange and of the floor client, alternating
// round by round so that both meet the same state of the machine; the
// exchange runs with its log in `logFolder` and in `missingFolder` by turns,
// a stretch of kCpuBlock rounds each, so that each is set beside the floor
// of the same moments. The medians, in microseconds per exchange (a round
// that the machine's other work lands on does not count, nor does the first
// of a stretch, whose entries open the log file anew).
bool MeasureCpu(SerialLink& link, DiagnosticLog& log, int fd, const Command& command,
                const std::string& logFolder, const std::string& missingFolder, CpuCost& cost) {
  const Bytes frame = Frame(command);
  ReaderModel model;
  Bytes answer(model.Answer(frame).size());
  std::vector<double> ours[2], theirs[2];  // log on, log folder missing
  for (int i = 0; i < kWarmUp + 2 * kCpuRounds; ++i) {
    const int logged = (i / kCpuBlock) % 2 == 0 ? 0 : 1;
    if (i % kCpuBlock == 0) log.SetFolder(logged == 0 ? logFolder : missingFolder);
    double start = ThreadCpuClock();
    if (link.Exchange(command, kCommandTimeoutMs) != 0) return false;
    const double exchanged = ThreadCpuClock() - start;
    start = ThreadCpuClock();
    if (!FloorExchange(fd, frame, answer)) return false;
    const double floored = ThreadCpuClock() - start;
    if (i < kWarmUp || i % kCpuBlock == 0) continue;
    ours[logged].push_back(exchanged);
    theirs[logged].push_back(floored);
  }
  log.SetFolder(logFolder);
  cost.exchange = Median(ours[0]);
  cost.floor = Median(theirs[0]);
  cost.unlogged = Median(ours[1]);
  cost.unloggedFloor = Median(theirs[1]);
  if (std::getenv("TAVREL_BENCH_SPREAD") != nullptr) {
    std::sort(ours[0].begin(), ours[0].end());
    std::sort(theirs[0].begin(), theirs[0].end());
    for (const double q : {0.05, 0.1, 0.25, 0.5, 0.75, 0.9})
      std::printf("  q%.2f ours %.2f floor %.2f\n", q, ours[0][static_cast<size_t>(q * ours[0].size())],
                  theirs[0][static_cast<size_t>(q * theirs[0].size())]);
  }
  return true;
}

double ThreadCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tavrel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string logFolder = std::string(pattern) + "/";
  const std::string missingFolder = logFolder + "missing/";

  PtyReader reader;
  if (!reader.Start()) {
    std::fprintf(stderr, "the simulated reader could not start\n");
    return 1;
  }
  // The link's log, as the program keeps it; pointed at a missing folder, it
  // drops its entries.
  DiagnosticLog log(logFolder);
  SerialOpenResult opened = SerialPort::Open(reader.SlavePath(), log);
  if (!opened.Opened()) {
    std::fprintf(stderr, "cannot open %s: %s\n", reader.SlavePath().c_str(), std::strerror(opened.Errno));
    return 1;
  }
  SerialLink link{SerialTransport(std::move(*opened.Port)), {}};
  link.control.SetLog(log);

  const WorkParam record = DefaultWorkParam();
  const uint8_t* recordBytes = reinterpret_cast<const uint8_t*>(&record);
  const Command commands[] = {
      {"CMD_GET_VERSION", CMD_GET_VERSION, {}},
      {"CMD_SET_DEFAULT", CMD_SET_DEFAULT, {}},
      {"CMD_WRITE_WORKPARAM", CMD_WRITE_WORKPARAM, Bytes(recordBytes, recordBytes + kWorkParamSize)},
      {"CMD_READ_WORKPARAM", CMD_READ_WORKPARAM, {}},
  };

  bool met = true;
  std::printf("Round trip over a pseudo terminal, median of %d, microseconds\n", kRounds);
  std::printf("%-20s %9s %9s %11s %9s %7s %7s\n", "command", "exchange", "no log", "client-sim", "baseline", "ratio",
              "no log");
  for (const Command& command : commands) {
    const Bytes frame = Frame(command);
    ReaderModel model;
    const Bytes reply = model.Answer(frame);
    BarePair bare(frame, reply);
    SimClient simClient(frame, reply.size());
    std::vector<double> exchange, unlogged, simulator, baseline;
    bool failed = false;
    for (int i = 0; i < kWarmUp + kRounds && !failed; ++i) {
      log.SetFolder(logFolder);
      const double logged = ExchangeRoundTrip(link, command);
      log.SetFolder(missingFolder);
      const double quiet = ExchangeRoundTrip(link, command);
      const double simOnly = simClient.RoundTrip();
      const double floor = bare.RoundTrip();
      failed = logged < 0 || quiet < 0 || simOnly < 0 || floor < 0;
      if (i < kWarmUp || failed) continue;
      exchange.push_back(logged);
      unlogged.push_back(quiet);
      simulator.push_back(simOnly);
      baseline.push_back(floor);
    }
    if (failed) {
      std::printf("%-20s failed\n", command.name);
      met = false;
      continue;
    }
    const double ratio = Median(exchange) / Median(baseline);
    met = met && ratio <= kRoundTripTarget;
    std::printf("%-20s %9.1f %9.1f %11.1f %9.1f %6.2fx %6.2fx\n", command.name, Median(exchange), Median(unlogged),
                Median(simulator), Median(baseline), ratio, Median(unlogged) / Median(baseline));
  }
  std::printf("target: exchange at most %.1fx the baseline\n\n", kRoundTripTarget);

  // The link's own descriptor: the floor client talks on the very port.
  const int fd = link.transport.Port().Descriptor();
  std::printf("Processor time per exchange on the same port, median of %d each, microseconds\n",
              kCpuRounds - kCpuRounds / kCpuBlock);
  std::printf("%-20s %9s %9s %9s %7s %7s\n", "command", "exchange", "no log", "floor", "ratio", "no log");
  for (const Command& command : commands) {
    CpuCost cost;
    if (!MeasureCpu(link, log, fd, command, logFolder, missingFolder, cost)) {
      std::printf("%-20s failed\n", command.name);
      met = false;
      continue;
    }
    const double ratio = cost.exchange / cost.floor;
    // The short exchange is the one the target is for.
    if (command.code == CMD_GET_VERSION) met = met && ratio <= kExchangeCpuTarget;
    std::printf("%-20s %9.2f %9.2f %9.2f %6.2fx %6.2fx\n", command.name, cost.exchange, cost.unlogged, cost.floor,
                ratio, cost.unlogged / cost.unloggedFloor);
  }
  std::printf("target: a short exchange (CMD_GET_VERSION) at most %.1fx the floor client, log on\n\n",
              kExchangeCpuTarget);

  log.SetFolder(logFolder);
  ReaderFaults silent;
  silent.silent = true;
  reader.SetFaults(silent);
  const double cpuBefore = ThreadCpuMicroseconds();
  const Clock::time_point start = Clock::now();
  const int code = link.Exchange(commands[0], kSilentWaitMs);
  const double wall = Microseconds(Clock::now() - start);
  const double share = (ThreadCpuMicroseconds() - cpuBefore) / wall;
  met = met && code == ERR_TIMEOUT && share <= kWaitCpuTarget;
  std::printf("A %u ms wait with no reply: code %d, %.0f ms wall, processor %.2f %% of wall (target at most %.0f %%)\n",
              kSilentWaitMs, code, wall / 1000, share * 100, kWaitCpuTarget * 100);
  std::printf("\n%s\n", met ? "all targets met" : "a target was missed");

  link.transport.Close();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
