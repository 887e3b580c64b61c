#include "diag/log.h"

#include "diag/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

namespace tavrel {

std::string LogDirectory;

namespace {

struct LogMoment {
  std::tm local{};
  int milliseconds = 0;
};

// The local time of entries, worked out once a second on each thread: the
// conversion to local time costs more than the rest of a short entry.
LogMoment Now() {
  thread_local time_t second = -1;
  thread_local std::tm local{};
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != second) {
    localtime_r(&ts.tv_sec, &local);
    second = ts.tv_sec;
  }
  return {local, static_cast<int>(ts.tv_nsec / 1000000)};
}

// Writes `value` as `width` decimal digits with leading zeros.
void AppendDigits(std::string& text, int value, int width) {
  char digits[12];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text.append(digits, static_cast<size_t>(width));
}

void AppendLogTime(std::string& text, const std::tm& local, int milliseconds) {
  AppendDigits(text, local.tm_hour, 2);
  text += ':';
  AppendDigits(text, local.tm_min, 2);
  text += ':';
  AppendDigits(text, local.tm_sec, 2);
  text += ':';
  AppendDigits(text, milliseconds, 3);
}

// An entry's text, built in a buffer of its thread that keeps its room from
// one entry to the next: it begins with the bracketed time stamp.
std::string& StartEntry(const LogMoment& m) {
  thread_local std::string entry;
  entry.clear();
  entry += '[';
  AppendLogTime(entry, m.local, m.milliseconds);
  entry += ']';
  return entry;
}

// The day's log file, kept open for appending from one entry to the next. An
// entry is one write(2) of the whole text under the lock, so entries from
// several threads never interleave, and each is in the file when the call
// returns. The file is opened again when the entry belongs to another path (a
// new day, another LogDirectory) or when the file at the path is no longer the
// one held open (removed, or replaced by a rotation). Looking at the path costs
// as much as the write itself, so the entries of one burst (an exchange logs
// three within a fraction of a millisecond) share one look; a file that could
// not be opened is likewise tried again only a millisecond later.
class LogFile {
 public:
  void Append(const std::string& path, const std::string& entry) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (!StillAt(path, now)) Reopen(path, now);
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < entry.size()) {
      const ssize_t n = ::write(fd_, entry.data() + done, entry.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kLookAgainAfter = std::chrono::milliseconds(1);

  bool StillAt(const std::string& path, Clock::time_point now) {
    if (path != path_) return false;
    if (now - lookedAt_ < kLookAgainAfter) return true;
    if (fd_ < 0) return false;
    lookedAt_ = now;
    struct stat there {};
    return ::stat(path.c_str(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_;
  }

  void Reopen(const std::string& path, Clock::time_point now) {
    if (fd_ >= 0) ::close(fd_);
    path_ = path;
    lookedAt_ = now;
    // Readable by its owner only: the log holds every byte a reader sends,
    // card numbers included.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat opened {};
    if (fd_ >= 0 && ::fstat(fd_, &opened) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Clock::time_point lookedAt_;
};

// Never destroyed, so that an entry logged while the program ends still has a
// file to go to.
LogFile& TheLogFile() {
  static LogFile& file = *new LogFile;
  return file;
}

// The day's file in LogDirectory, made again only for another day or folder.
const std::string& DayFilePath(const LogMoment& m) {
  thread_local std::string path;
  thread_local std::string folder;
  thread_local int day = -1;
  const int today = (m.local.tm_year * 12 + m.local.tm_mon) * 31 + m.local.tm_mday;
  if (today != day || folder != LogDirectory) {
    day = today;
    folder = LogDirectory;
    path = folder + "DebugLog[" + FormatLogDate(m.local) + "].log";
  }
  return path;
}

std::atomic<bool> discardEntries{false};

using GatherClock = std::chrono::steady_clock;
constexpr size_t kGatherLimitBytes = 16 * 1024;

// The entries a thread gathers, and where they go.
struct Gathered {
  int depth = 0;  // LogGather objects alive on the thread
  std::string text;
  std::string path;
  GatherClock::time_point since;

  void Write() {
    if (text.empty()) return;
    TheLogFile().Append(path, text);
    text.clear();
  }
};

Gathered& ThreadGathered() {
  thread_local Gathered gathered;
  return gathered;
}

void WriteEntry(const LogMoment& m, const std::string& entry) {
  if (discardEntries) return;
  const std::string& path = DayFilePath(m);
  Gathered& gathered = ThreadGathered();
  if (gathered.depth == 0) {
    TheLogFile().Append(path, entry);
    return;
  }
  const GatherClock::time_point now = GatherClock::now();
  if (path != gathered.path) gathered.Write();  // a new day, or another folder
  if (gathered.text.empty()) {
    gathered.path = path;
    gathered.since = now;
  }
  gathered.text += entry;
  if (gathered.text.size() >= kGatherLimitBytes || now - gathered.since >= std::chrono::milliseconds(kLogGatherLimitMs)) {
    gathered.Write();
  }
}

// The rows of a hex dump: sixteen bytes a row, each row "\n", the indent
// (0 to 9 spaces), "[%04XH]" with the row's offset (more digits past 0xFFFF),
// then "HH " per byte; the dump ends with "\n". Written into room made at once.
void AppendHexRows(std::string& entry, const uint8_t* bytes, size_t count, int indent) {
  static const char kHex[] = "0123456789ABCDEF";
  if (indent < 0) indent = 0;
  if (indent > 9) indent = 9;
  const size_t start = entry.size();
  entry.resize(start + count * 3 + (count / 16 + 1) * (static_cast<size_t>(indent) + 20) + 1);
  char* out = entry.data() + start;
  for (size_t i = 0; i < count; ++i) {
    if (i % 16 == 0) {
      *out++ = '\n';
      for (int s = 0; s < indent; ++s) *out++ = ' ';
      *out++ = '[';
      int digits = 4;
      while (digits < 16 && (i >> (4 * digits)) != 0) ++digits;
      for (int d = digits - 1; d >= 0; --d) *out++ = kHex[(i >> (4 * d)) & 0x0F];
      *out++ = 'H';
      *out++ = ']';
    }
    *out++ = kHex[bytes[i] >> 4];
    *out++ = kHex[bytes[i] & 0x0F];
    *out++ = ' ';
  }
  *out++ = '\n';
  entry.resize(static_cast<size_t>(out - entry.data()));
}

bool MakeWritableDirectory(const std::string& path) {
  // Create every missing level, like `mkdir -p`, for the owner alone; a level
  // that exists keeps the rights it has.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string FormatLogTime(const std::tm& local, int milliseconds) {
  std::string text;
  AppendLogTime(text, local, milliseconds);
  return text;
}

std::string FormatLogDate(const std::tm& local) {
  std::string text;
  const int year = local.tm_year + 1900;
  AppendDigits(text, year, year >= 10000 ? 5 : 4);
  text += '-';
  AppendDigits(text, local.tm_mon + 1, 2);
  text += '-';
  AppendDigits(text, local.tm_mday, 2);
  return text;
}

std::string LogFileName(const std::tm& local) { return "DebugLog[" + FormatLogDate(local) + "].log"; }

LogGather::LogGather() { ++ThreadGathered().depth; }

LogGather::~LogGather() {
  Gathered& gathered = ThreadGathered();
  if (--gathered.depth == 0) gathered.Write();
}

void LogWriteDue() {
  Gathered& gathered = ThreadGathered();
  if (!gathered.text.empty() && GatherClock::now() - gathered.since >= std::chrono::milliseconds(kLogGatherLimitMs)) {
    gathered.Write();
  }
}

void DiscardLogEntries() { discardEntries = true; }

void LogPrint(const char* format, ...) {
  const LogMoment moment = Now();
  std::string& entry = StartEntry(moment);
  va_list args;
  va_start(args, format);
  AppendFormattedV(entry, format, args);
  va_end(args);
  WriteEntry(moment, entry);
}

void LogHexDump(const uint8_t* bytes, size_t count, int indent, const char* format, ...) {
  const LogMoment moment = Now();
  std::string& entry = StartEntry(moment);
  va_list args;
  va_start(args, format);
  AppendFormattedV(entry, format, args);
  va_end(args);
  AppendHexRows(entry, bytes, count, indent);
  WriteEntry(moment, entry);
}

void LogEntryV(fmt::string_view format, fmt::format_args args) {
  const LogMoment moment = Now();
  std::string& entry = StartEntry(moment);
  fmt::vformat_to(std::back_inserter(entry), format, args);
  WriteEntry(moment, entry);
}

void LogDumpV(const uint8_t* bytes, size_t count, int indent, fmt::string_view format, fmt::format_args args) {
  const LogMoment moment = Now();
  std::string& entry = StartEntry(moment);
  fmt::vformat_to(std::back_inserter(entry), format, args);
  AppendHexRows(entry, bytes, count, indent);
  WriteEntry(moment, entry);
}

std::string ChooseLogDirectory(const std::string& exePath, const char* xdgStateHome, const char* home) {
  const size_t slash = exePath.rfind('/');
  const std::string exeDir = slash == std::string::npos ? std::string("./") : exePath.substr(0, slash + 1);
  std::string beside = exeDir + "Log/";
  // An installed program (bin/ beside share/applications/tavrel.desktop) never
  // writes into its own folder, even when it could (run as root).
  const bool installed = access((exeDir + "../share/applications/tavrel.desktop").c_str(), F_OK) == 0;
  if (!installed && MakeWritableDirectory(beside)) return beside;

  std::string state;
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    state = xdgStateHome;
  } else if (home != nullptr && home[0] == '/') {
    state = std::string(home) + "/.local/state";
  } else {
    return beside;  // Nowhere better to go: entries are lost silently.
  }
  const std::string fallback = state + "/tavrel/Log/";
  return MakeWritableDirectory(fallback) ? fallback : beside;
}

void SetUpLogDirectory() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string exePath = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  UseLogDirectory(ChooseLogDirectory(exePath, std::getenv("XDG_STATE_HOME"), std::getenv("HOME")));
}

void UseLogDirectory(const std::string& folder) {
  LogDirectory = folder;
  LogPrint("The path of  app is [%s]\n", LogDirectory.c_str());
}

}  // namespace tavrel
