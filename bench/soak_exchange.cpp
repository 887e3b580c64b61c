// A long run of the command exchange over the serial link against the
// simulated reader, with the reader misbehaving at random and cards swiped at
// random between commands.
//
//   soak_exchange [COMMANDS] [SEED]      (defaults: 10000 commands, seed 1)
//
// Each command meets one misbehaviour, or none: silence (waited out with a
// short time limit), an answer in pieces, noise ahead of the answer, a wrong
// check byte (also waited out), a non-zero status, a reply cut or padded to a
// wrong length, or a wait cut short from a handler. Before a quarter of the
// commands a card is swiped and left waiting on the port; the reader's record
// wraps its swipes in STX/ETX, so a swipe that the write's purge failed to
// discard would start a false frame and fail the command.
//
// After each command it checks that the code is the one that misbehaviour
// calls for, that a read shows the reader's record only on code 0, Status 0 and
// Length 124 (taken into the page's record as the configuration page does) and
// that nothing else ever changes that record. After a warm-up it watches
// the resident memory (from /proc/self/statm; under AddressSanitizer the
// allocated memory instead, see WatchedKb) and the open descriptors. It
// prints the count of each outcome and the memory figures, and exits non-zero
// when a check failed.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "link/serial_port.h"
#include "link/serial_transport.h"
#include "protocol/exchange.h"
#include "protocol/exchange_control.h"
#include "protocol/frame.h"
#include "protocol/reader_version.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"

using namespace tavrel;

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // of the sanitizer's run-time
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultCommands = 10000;
constexpr int kWarmUpCommands = 1000;
constexpr long kMemoryGrowthLimitKb = 256;
// Answers that never complete are waited out this long; the others have the
// parameter commands' limit, which no answer of the simulated reader nears.
constexpr uint32_t kShortLimitMs = 25;
constexpr int kReportedFailures = 20;

enum class Fault { None, Silence, Pieces, Noise, BadCheck, Status, WrongLength, Abort };

struct FaultKind {
  Fault fault;
  const char* name;
  int weight;
};

constexpr FaultKind kFaults[] = {
    {Fault::None, "none", 30},          {Fault::Silence, "silence", 8},     {Fault::Pieces, "pieces", 15},
    {Fault::Noise, "noise", 12},        {Fault::BadCheck, "bad check", 8},  {Fault::Status, "status", 10},
    {Fault::WrongLength, "wrong length", 12}, {Fault::Abort, "aborted wait", 5},
};

struct CommandKind {
  uint8_t code;
  const char* name;
  int weight;
  size_t replyLength;  // data bytes of a good reply
};

constexpr CommandKind kCommands[] = {
    {CMD_GET_VERSION, "version", 25, kVersionReplyLength},
    {CMD_READ_WORKPARAM, "read", 40, kWorkParamSize},
    {CMD_WRITE_WORKPARAM, "write", 30, 0},
    {CMD_SET_DEFAULT, "set default", 5, 0},
};

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the memory check watches. Under AddressSanitizer, whose allocator holds
// freed blocks in quarantine and keeps its own caches, the resident size goes
// on growing for reasons of its own: there the check watches the bytes the
// program has allocated and not freed, and the resident size is only shown.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kWatchesResidentMemory = false;
constexpr const char* kWatchedMemory = "allocated memory";
long WatchedKb() { return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024); }
#else
constexpr bool kWatchesResidentMemory = true;
constexpr const char* kWatchedMemory = "resident memory";
long WatchedKb() { return ResidentKb(); }
#endif

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count - 1;  // the listing's own
}

template <typename Kind, size_t N>
const Kind& Pick(const Kind (&kinds)[N], std::mt19937& random) {
  int total = 0;
  for (const Kind& kind : kinds) total += kind.weight;
  int roll = std::uniform_int_distribution<int>(0, total - 1)(random);
  for (const Kind& kind : kinds) {
    if (roll < kind.weight) return kind;
    roll -= kind.weight;
  }
  return kinds[0];
}

int Between(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// A record the reader may store: its swipes wrap in STX/ETX, and its prefix
// is random text.
WorkParam RandomRecord(std::mt19937& random) {
  WorkParam record = DefaultWorkParam();
  SetOptionField(record, OptionField::StxEtx, 1);
  record.PrefixLength = static_cast<uint8_t>(Between(random, 0, kPrefixArea));
  for (uint8_t& c : record.Prefix) c = static_cast<uint8_t>(Between(random, 0x20, 0x7E));
  record.HidMode = Between(random, 0, 1) != 0 ? kHidModeCompliant : kHidModeKeyboard;
  return record;
}

SimCard RandomCard(std::mt19937& random) {
  SimCard card;
  for (SimTrack& track : card.tracks) {
    const int kind = Between(random, 0, 3);
    if (kind == 0) continue;
    if (kind == 1) {
      track = SimTrack::Failure();
      continue;
    }
    std::string text(static_cast<size_t>(Between(random, 1, 79)), '0');
    for (char& c : text) c = static_cast<char>(Between(random, 0x30, 0x5A));
    track = SimTrack::Text(text);
  }
  return card;
}

// The misbehaviour as the reader's settings, and what it makes of the reply:
// the code SendCommand must return and the reply's status and data count.
struct Expected {
  int code = 0;
  uint8_t status = 0;
  size_t length = 0;
};

ReaderFaults MakeFaults(Fault fault, const CommandKind& command, std::mt19937& random, Expected& expected) {
  ReaderFaults faults;
  expected = {0, 0, command.replyLength};
  switch (fault) {
    case Fault::None:
      break;
    case Fault::Silence:
      faults.silent = true;
      expected.code = ERR_TIMEOUT;
      break;
    case Fault::Pieces:
      faults.pieceSize = static_cast<size_t>(Between(random, 1, 16));
      faults.piecePauseMs = faults.pieceSize >= 8 ? static_cast<uint32_t>(Between(random, 0, 2)) : 0;
      break;
    case Fault::Noise:
      faults.noise.resize(static_cast<size_t>(Between(random, 1, 24)));
      for (uint8_t& b : faults.noise) b = static_cast<uint8_t>(Between(random, STX + 1, 0xFF));
      break;
    case Fault::BadCheck:
      faults.badCheck = true;
      expected.code = ERR_TIMEOUT;
      break;
    case Fault::Status:
      faults.status = static_cast<uint8_t>(Between(random, 1, 255));
      expected.status = faults.status;
      expected.length = 0;
      break;
    case Fault::WrongLength: {
      size_t length = static_cast<size_t>(Between(random, 0, 300));
      if (length == command.replyLength) ++length;
      faults.dataLength = length;
      expected.length = length;
      break;
    }
    case Fault::Abort:
      expected.code = ERR_ABORTED;
      break;
  }
  return faults;
}

class Soak {
 public:
  // The link logs in `log`, as the program's does.
  Soak(int commands, unsigned seed, const DiagnosticLog& log) : commands_(commands), random_(seed), log_(log) {
    control_.SetLog(log);
  }

  int Run() {
    if (!reader_.Start()) return Fail("the simulated reader does not start"), 1;
    SerialOpenResult opened = SerialPort::Open(reader_.SlavePath(), log_);
    if (!opened.Opened()) return Fail("cannot open " + reader_.SlavePath()), 1;
    transport_.emplace(std::move(*opened.Port));
    readerRecord_ = RandomRecord(random_);
    reader_.SetRecord(readerRecord_);
    std::memset(&pageRecord_, 0, sizeof pageRecord_);

    const long startKb = WatchedKb();
    const long startResidentKb = ResidentKb();
    long warmKb = 0;
    long warmResidentKb = 0;
    long peakKb = 0;
    int warmDescriptors = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < commands_; ++i) {
      if (i == kWarmUpCommands) {
        warmKb = WatchedKb();
        warmResidentKb = ResidentKb();
        warmDescriptors = OpenDescriptors();
      }
      if (Between(random_, 0, 3) == 0) SwipeAndLeaveWaiting();
      RunOne(i);
      if (i >= kWarmUpCommands && i % 100 == 0) peakKb = std::max(peakKb, WatchedKb());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long endKb = WatchedKb();
    const long endResidentKb = ResidentKb();
    peakKb = std::max(peakKb, endKb);
    const int endDescriptors = OpenDescriptors();

    transport_->Close();
    reader_.Stop();

    std::printf("soak_exchange: %d commands in %.1f s, %d swipes left waiting\n", commands_, seconds, swipes_);
    std::printf("\n%-14s %-12s %-22s %s\n", "fault", "command", "outcome", "count");
    for (const auto& [key, count] : outcomes_) {
      std::printf("%-14s %-12s %-22s %d\n", key[0].c_str(), key[1].c_str(), key[2].c_str(), count);
    }
    const bool withWarmUp = commands_ > kWarmUpCommands;
    std::printf("\n%s: start %ld KiB", kWatchedMemory, startKb);
    if (withWarmUp) {
      std::printf(", after %d commands %ld KiB, peak after that %ld KiB (+%ld KiB, limit +%ld KiB)", kWarmUpCommands,
                  warmKb, peakKb, peakKb - warmKb, kMemoryGrowthLimitKb);
    }
    std::printf(", end %ld KiB\n", endKb);
    if (!kWatchesResidentMemory) {
      std::printf("resident memory: start %ld KiB, after warm-up %ld KiB, end %ld KiB\n", startResidentKb,
                  warmResidentKb, endResidentKb);
    }
    if (withWarmUp) std::printf("open descriptors: after warm-up %d, end %d\n", warmDescriptors, endDescriptors);
    if (withWarmUp && peakKb - warmKb > kMemoryGrowthLimitKb) Fail(std::string(kWatchedMemory) + " grew beyond its limit");
    if (withWarmUp && endDescriptors > warmDescriptors) Fail("descriptors were left open");
    std::printf("failed checks: %d\n", failures_);
    return failures_ == 0 ? 0 : 1;
  }

 private:
  void Fail(const std::string& what) {
    if (++failures_ <= kReportedFailures) std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }

  void SwipeAndLeaveWaiting() {
    reader_.Swipe(RandomCard(random_));
    if (!reader_.WaitIdle(1000)) Fail("a swipe was not sent");
    ++swipes_;
  }

  void RunOne(int index) {
    const CommandKind& command = Pick(kCommands, random_);
    const FaultKind& fault = Pick(kFaults, random_);
    Expected expected;
    reader_.SetFaults(MakeFaults(fault.fault, command, random_, expected));
    const uint32_t limit = expected.code == ERR_TIMEOUT ? kShortLimitMs : kCommandTimeoutMs;
    if (fault.fault == Fault::Abort) {
      control_.SetMessagePump([this] { control_.RequestAbort(); });
    }
    const WorkParam written = RandomRecord(random_);
    const WorkParam before = pageRecord_;

    std::string outcome;
    const std::string where = "command " + std::to_string(index) + " (" + command.name + ", " + fault.name + ")";
    ExchangeResult result;
    switch (command.code) {
      case CMD_GET_VERSION: {
        result = SendCommand(&*transport_, control_, CMD_GET_VERSION, {}, limit);
        const bool shown = result.Code == 0 && DecodeVersionReply(result.Reply).has_value();
        const bool wanted = expected.code == 0 && expected.status == 0 && expected.length == kVersionReplyLength;
        if (shown != wanted) Fail(where + ": version shown " + std::to_string(shown));
        outcome = result.Code != 0 ? std::to_string(result.Code) : shown ? "version shown" : "no version";
        break;
      }
      case CMD_READ_WORKPARAM:
        result = SendCommand(&*transport_, control_, CMD_READ_WORKPARAM, {}, limit);
        outcome = TakeRecordLikeThePage(result);
        break;
      default: {
        const size_t count = command.code == CMD_WRITE_WORKPARAM ? kWorkParamSize : 0;
        result = SendCommand(
            &*transport_, control_, command.code, std::span(reinterpret_cast<const uint8_t*>(&written), count), limit);
        outcome = result.Code != 0 ? std::to_string(result.Code) : result.Reply.Status != 0 ? "status" : "done";
        break;
      }
    }
    control_.SetMessagePump({});
    ++outcomes_[{fault.name, command.name, outcome}];

    const Reply& reply = result.Reply;
    if (result.Code != expected.code) Fail(where + ": code " + std::to_string(result.Code));
    if (result.Code == 0 && (reply.Status != expected.status || reply.Length != expected.length)) {
      Fail(where + ": status " + std::to_string(reply.Status) + ", length " + std::to_string(reply.Length));
    }
    const bool taken = outcome == "record taken";
    if (!taken && std::memcmp(&before, &pageRecord_, kWorkParamSize) != 0) Fail(where + ": pageRecord_ changed");
    if (taken && std::memcmp(&readerRecord_, &pageRecord_, kWorkParamSize) != 0) {
      Fail(where + ": the record read is not the reader's");
    }

    // The reader carries a command out whatever happens to its answer, unless
    // it refuses it with a status.
    if (fault.fault != Fault::Status) {
      if (command.code == CMD_WRITE_WORKPARAM) readerRecord_ = written;
      if (command.code == CMD_SET_DEFAULT) readerRecord_ = DefaultWorkParam();
    }
    if (!ReaderDone(++framesSent_)) Fail(where + ": the reader did not finish its answer");
  }

  // Waits until the reader has taken the command and sent all of its answer.
  // A wait that ended early leaves that answer waiting on the port, where the
  // next command's write must discard it; had the next command gone out
  // before the reader took this one, the write would have discarded the
  // command itself, or the late answer would pass for the next one's.
  bool ReaderDone(size_t frames) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    while (reader_.ReceivedFrameCount() < frames) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return reader_.WaitIdle(1000);
  }

  // The configuration page's parameter read.
  std::string TakeRecordLikeThePage(const ExchangeResult& result) {
    if (result.Code != 0) return std::to_string(result.Code);
    if (result.Reply.Status != 0) return "status";
    if (result.Reply.Length != kWorkParamSize) return std::to_string(ERR_REPLY_LENGTH);
    std::memcpy(&pageRecord_, result.Reply.Data, kWorkParamSize);
    return "record taken";
  }

  int commands_;
  std::mt19937 random_;
  PtyReader reader_;
  DiagnosticLog log_;
  // The serial link as a reader connection holds it, with no message pump
  // unless a wait is to be cut short.
  std::optional<SerialTransport> transport_;
  ExchangeControl control_;
  WorkParam readerRecord_{};
  WorkParam pageRecord_{};  // what the configuration page would show
  std::map<std::vector<std::string>, int> outcomes_;
  size_t framesSent_ = 0;
  int swipes_ = 0;
  int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int commands = argc > 1 ? std::atoi(argv[1]) : kDefaultCommands;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u;
  if (commands <= 0) {
    std::fprintf(stderr, "usage: soak_exchange [COMMANDS] [SEED]\n");
    return 2;
  }
  char folder[] = "/tmp/tavrel-soak-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::fprintf(stderr, "FAILED: cannot make a log folder\n");
    return 1;
  }
  const int status = Soak(commands, seed, DiagnosticLog(std::string(folder) + "/")).Run();
  std::filesystem::remove_all(folder);
  return status;
}
