#include "diag/log.h"

#include "diag/format.h"
#include "diag/write_all.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

namespace {

constexpr size_t kGatherLimitBytes = 16 * 1024;
constexpr int64_t kNanosecondsPerMs = 1000000;
// Looking at the path costs as much as the write itself, so the entries of
// one burst (an exchange logs three within a fraction of a millisecond) share
// one look; a file that could not be opened is likewise tried again only a
// millisecond later.
constexpr int64_t kLookAgainAfterNs = kNanosecondsPerMs;
constexpr int64_t kGatherLimitNs = kLogGatherLimitMs * kNanosecondsPerMs;

int64_t Nanoseconds(const timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

// Whether `limit` has passed from `since` to `now`, on the clock of the entries'
// time stamps: a clock set back counts as passed, so that nothing waits for
// the clock to catch up.
bool Passed(int64_t since, int64_t now, int64_t limit) { return now - since >= limit || now < since; }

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

void AppendNumber(std::string& text, const LogNumber& number) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  unsigned long long value = number.Magnitude;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (number.Negative) *--at = '-';
  text.append(at, static_cast<size_t>(end - at));
}

// The text with each "{}" replaced by the next number (EntryText has checked
// that they fit).
void AppendEntryText(std::string& text, std::string_view format, std::span<const LogNumber> numbers) {
  size_t next = 0;
  for (;;) {
    const size_t field = format.find('{');
    if (field == std::string_view::npos || next == numbers.size()) break;
    text.append(format.data(), field);
    AppendNumber(text, numbers[next++]);
    format.remove_prefix(field + 2);
  }
  text.append(format.data(), format.size());
}

// "00 " to "FF ", each byte value as a dump shows it, with a fourth byte so
// that one is copied in a single move.
struct HexBytes {
  char text[256][4];
  constexpr HexBytes() : text() {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (int value = 0; value < 256; ++value) {
      text[value][0] = kHex[value >> 4];
      text[value][1] = kHex[value & 0x0F];
      text[value][2] = ' ';
      text[value][3] = ' ';
    }
  }
};
constexpr HexBytes kHexBytes;

// The digits of a row's offset: four, more past 0xFFFF.
int OffsetDigits(size_t offset) {
  int digits = 4;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  return digits;
}

// The rows of a hex dump: sixteen bytes a row, each row "\n", the indent
// (0 to 9 spaces), "[%04XH]" with the row's offset (more digits past 0xFFFF),
// then "HH " per byte; the dump ends with "\n". Written into room made at
// once.
void AppendHexRows(std::string& entry, const uint8_t* bytes, size_t count, int indent) {
  indent = std::clamp(indent, 0, 9);
  size_t size = 3 * count + 1;
  for (size_t first = 0; first < count; first += 16) {
    size += 1 + static_cast<size_t>(indent) + 1 + static_cast<size_t>(OffsetDigits(first)) + 2;
  }
  const size_t start = entry.size();
  entry.resize(start + size);
  char* out = entry.data() + start;
  for (size_t first = 0; first < count; first += 16) {
    *out++ = '\n';
    // Nine spaces, of which those past the indent are overwritten by the
    // offset and the bytes that follow it (seven characters and three a byte).
    std::memcpy(out, "         ", 9);
    out += indent;
    *out++ = '[';
    if (first <= 0xFFFF) {
      std::memcpy(out, kHexBytes.text[first >> 8], 2);
      std::memcpy(out + 2, kHexBytes.text[first & 0xFF], 2);
      out += 4;
    } else {
      for (int d = OffsetDigits(first) - 1; d >= 0; --d) *out++ = kHexBytes.text[(first >> (4 * d)) & 0x0F][1];
    }
    *out++ = 'H';
    *out++ = ']';
    // Each byte's fourth character is overwritten by what follows it: the
    // next byte, the next row's "\n", or the dump's last "\n".
    const size_t end = std::min(count, first + 16);
    for (size_t i = first; i < end; ++i) {
      std::memcpy(out, kHexBytes.text[bytes[i]], 4);
      out += 3;
    }
  }
  *out = '\n';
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

// The day's log file, kept open for appending from one entry to the next.
// An entry is one write(2) of the whole text, so each is in the file when the
// call returns. The file is opened again for another path (a new day, another
// folder) or when the file at the path is no longer the one held open
// (removed, or replaced by a rotation).
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // `pathNumber` tells the paths apart: another number, another path.
  void Append(const std::string& path, unsigned pathNumber, std::string_view text, int64_t now) {
    if (!StillAt(path, pathNumber, now)) Reopen(path, pathNumber, now);
    if (fd_ >= 0) (void)WriteAll(fd_, text.data(), text.size());
  }

 private:
  bool StillAt(const std::string& path, unsigned pathNumber, int64_t now) {
    if (pathNumber != pathNumber_) return false;
    if (!Passed(lookedAt_, now, kLookAgainAfterNs)) return true;
    if (fd_ < 0) return false;
    lookedAt_ = now;
    struct stat there {};
    return ::stat(path.c_str(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_;
  }

  void Reopen(const std::string& path, unsigned pathNumber, int64_t now) {
    if (fd_ >= 0) ::close(fd_);
    pathNumber_ = pathNumber;
    lookedAt_ = now;
    // Readable by its owner only: the log holds every byte a reader sends,
    // card numbers included. Only a plain file at the path itself is the log:
    // a link there is not followed (it could send the entries, card numbers
    // and all, into another file), and what is not a plain file is not
    // written (opened without waiting, a FIFO would hold every entry up).
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat opened {};
    if (fd_ >= 0 && (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
  }

  int fd_ = -1;
  unsigned pathNumber_ = 0;  // 0: none yet
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int64_t lookedAt_ = 0;
};

}  // namespace

// Everything of one log, under its lock: entries are made and written there,
// so that they never interleave.
struct DiagnosticLog::State {
  // The entries one thread gathers while its LogGather objects live; a slot
  // whose depth is 0 is free, and keeps its room for the next.
  struct Gathering {
    std::thread::id thread;
    int depth = 0;
    std::string text;
    int64_t since = 0;   // when its first entry was made
    int64_t latest = 0;  // when its last entry was made
  };

  State(std::string where, std::function<timespec()> wallClock)
      : clock(std::move(wallClock)), folder(std::move(where)) {}

  const std::function<timespec()> clock;
  std::mutex mutex;
  std::string folder;
  LogFile file;
  // The local time of entries, worked out once a second: the conversion to
  // local time costs more than the rest of a short entry. The stamp is
  // "[HH:MM:SS:" of that second.
  time_t second = -1;
  std::tm local{};
  char stamp[10] = {};
  // The day's file in the folder, made again only for another day or folder;
  // pathNumber counts the paths made.
  int day = -1;
  std::string path;
  unsigned pathNumber = 0;
  bool pathValid = false;
  std::string entry;  // an entry written at once, built here
  std::vector<Gathering> gatherings;

  // The gathering of the calling thread, or null.
  Gathering* OfThisThread() {
    const std::thread::id self = std::this_thread::get_id();
    for (Gathering& gathering : gatherings) {
      if (gathering.depth > 0 && gathering.thread == self) return &gathering;
    }
    return nullptr;
  }

  void Write(Gathering& gathering, int64_t now) {
    if (gathering.text.empty()) return;
    file.Append(path, pathNumber, gathering.text, now);
    gathering.text.clear();
  }

  // Brings the time stamp and the day's path up to `now`. Entries gathered
  // for the path before go to it first.
  void Advance(const timespec& now) {
    if (now.tv_sec == second && pathValid) return;
    if (now.tv_sec != second) {
      localtime_r(&now.tv_sec, &local);
      second = now.tv_sec;
      std::string text = "[";
      AppendLogTime(text, local, 0);
      std::memcpy(stamp, text.data(), sizeof stamp);
    }
    const int today = (local.tm_year * 12 + local.tm_mon) * 31 + local.tm_mday;
    if (today == day && pathValid) return;
    for (Gathering& gathering : gatherings) Write(gathering, Nanoseconds(now));
    day = today;
    path = folder + LogFileName(local);
    ++pathNumber;
    pathValid = true;
  }

  // Starts an entry made at `now`: the text to append it to, which begins
  // with its time stamp.
  std::string& Start(const timespec& now, Gathering* gathering) {
    Advance(now);
    std::string& text = gathering != nullptr ? gathering->text : entry;
    if (gathering == nullptr) {
      entry.clear();
    } else {
      gathering->latest = Nanoseconds(now);
      if (gathering->text.empty()) gathering->since = gathering->latest;
    }
    const int milliseconds = static_cast<int>(now.tv_nsec / kNanosecondsPerMs);
    char head[sizeof stamp + 4];
    std::memcpy(head, stamp, sizeof stamp);
    head[sizeof stamp] = static_cast<char>('0' + milliseconds / 100);
    head[sizeof stamp + 1] = static_cast<char>('0' + milliseconds / 10 % 10);
    head[sizeof stamp + 2] = static_cast<char>('0' + milliseconds % 10);
    head[sizeof stamp + 3] = ']';
    text.append(head, sizeof head);
    return text;
  }

  // Ends the entry that Start began: written now, or gathered.
  void Finish(const timespec& now, Gathering* gathering) {
    const int64_t at = Nanoseconds(now);
    if (gathering == nullptr) {
      file.Append(path, pathNumber, entry, at);
    } else if (gathering->text.size() >= kGatherLimitBytes || Passed(gathering->since, at, kGatherLimitNs)) {
      Write(*gathering, at);
    }
  }
};

namespace {

timespec ClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

DiagnosticLog::DiagnosticLog(std::string folder) : DiagnosticLog(std::move(folder), ClockNow) {}

DiagnosticLog::DiagnosticLog(std::string folder, std::function<timespec()> clock)
    : state_(std::make_shared<State>(std::move(folder), std::move(clock))) {}

std::string DiagnosticLog::Folder() const {
  if (!state_) return {};
  const std::lock_guard lock(state_->mutex);
  return state_->folder;
}

void DiagnosticLog::SetFolder(std::string folder) {
  if (!state_) return;
  const std::lock_guard lock(state_->mutex);
  // What was gathered for the folder so far goes there.
  const int64_t now = Nanoseconds(state_->clock());
  for (State::Gathering& gathering : state_->gatherings) state_->Write(gathering, now);
  state_->folder = std::move(folder);
  state_->pathValid = false;  // made again at the next entry
}

void DiagnosticLog::Print(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  PrintedOf(format, args, nullptr);
  va_end(args);
}

void DiagnosticLog::HexDump(const uint8_t* bytes, size_t count, int indent, const char* format, ...) const {
  const HexRows rows{bytes, count, indent};
  va_list args;
  va_start(args, format);
  PrintedOf(format, args, &rows);
  va_end(args);
}

template <typename Fill>
void DiagnosticLog::Write(const HexRows* rows, Fill fill) const {
  if (!state_) return;
  const std::lock_guard lock(state_->mutex);
  const timespec now = state_->clock();
  State::Gathering* gathering = state_->OfThisThread();
  std::string& text = state_->Start(now, gathering);
  fill(text);
  if (rows != nullptr) AppendHexRows(text, rows->bytes, rows->count, rows->indent);
  state_->Finish(now, gathering);
}

void DiagnosticLog::PrintedOf(const char* format, va_list args, const HexRows* rows) const {
  Write(rows, [&](std::string& text) { AppendFormattedV(text, format, args); });
}

void DiagnosticLog::EntryOf(std::string_view format, std::span<const LogNumber> numbers, const HexRows* rows) const {
  Write(rows, [&](std::string& text) { AppendEntryText(text, format, numbers); });
}

void DiagnosticLog::WriteDue() const {
  if (!state_) return;
  const std::lock_guard lock(state_->mutex);
  State::Gathering* gathering = state_->OfThisThread();
  if (gathering == nullptr || gathering->text.empty()) return;
  const int64_t now = Nanoseconds(state_->clock());
  if (Passed(gathering->since, now, kGatherLimitNs)) state_->Write(*gathering, now);
}

LogGather::LogGather(const DiagnosticLog& log) : state_(log.state_) {
  if (state_ == nullptr) return;
  const std::lock_guard lock(state_->mutex);
  if (DiagnosticLog::State::Gathering* mine = state_->OfThisThread()) {
    ++mine->depth;
    return;
  }
  auto& gatherings = state_->gatherings;
  auto free = std::find_if(gatherings.begin(), gatherings.end(), [](const auto& g) { return g.depth == 0; });
  if (free == gatherings.end()) free = gatherings.emplace(gatherings.end());
  free->thread = std::this_thread::get_id();
  free->depth = 1;
}

LogGather::~LogGather() {
  if (state_ == nullptr) return;
  const std::lock_guard lock(state_->mutex);
  DiagnosticLog::State::Gathering* mine = state_->OfThisThread();
  if (mine == nullptr || --mine->depth > 0) return;
  // Written as of its last entry: the file is looked at as that entry would
  // have looked at it.
  state_->Write(*mine, mine->latest);
}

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

DiagnosticLog ProgramLogIn(const std::string& folder) {
  DiagnosticLog log(folder);
  log.Print("The path of  app is [%s]\n", folder.c_str());
  return log;
}

namespace {

// $HOME, else the home folder of the user's account: a service started
// without HOME (a system service has none unless it names its user) still
// has one.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

DiagnosticLog ProgramLog() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string exePath = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  const std::string home = HomeFolder();
  return ProgramLogIn(ChooseLogDirectory(exePath, std::getenv("XDG_STATE_HOME"), home.c_str()));
}

}  // namespace tavrel
