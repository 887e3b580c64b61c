#include "diag/log.h"

#include "diag/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

std::string LogDirectory;

namespace {

struct LogMoment {
  std::tm local{};
  int milliseconds = 0;
};

LogMoment Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LogMoment m;
  localtime_r(&ts.tv_sec, &m.local);
  m.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
  return m;
}

// The bracketed time stamp that begins every entry.
std::string EntryStart(const LogMoment& m) { return "[" + FormatLogTime(m.local, m.milliseconds) + "]"; }

// Appends one whole entry to the day's file: opened, written once and closed,
// so the entry is complete on disk when the call returns.
void WriteEntry(const LogMoment& m, const std::string& entry) {
  const std::string path = LogDirectory + LogFileName(m.local);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < entry.size()) {
    const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

bool MakeWritableDirectory(const std::string& path) {
  // Create every missing level, like `mkdir -p`.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string FormatLogTime(const std::tm& local, int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
  return text;
}

std::string FormatLogDate(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

std::string LogFileName(const std::tm& local) { return "DebugLog[" + FormatLogDate(local) + "].log"; }

void LogPrint(const char* format, ...) {
  const LogMoment moment = Now();
  std::string entry = EntryStart(moment);
  va_list args;
  va_start(args, format);
  AppendFormattedV(entry, format, args);
  va_end(args);
  WriteEntry(moment, entry);
}

void LogHexDump(const uint8_t* bytes, size_t count, int indent, const char* format, ...) {
  static const char kHex[] = "0123456789ABCDEF";
  if (indent < 0) indent = 0;
  if (indent > 9) indent = 9;
  const LogMoment moment = Now();
  std::string entry = EntryStart(moment);
  va_list args;
  va_start(args, format);
  AppendFormattedV(entry, format, args);
  va_end(args);
  entry.reserve(entry.size() + count * 3 + (count / 16 + 1) * (static_cast<size_t>(indent) + 8) + 1);
  for (size_t i = 0; i < count; ++i) {
    if (i % 16 == 0) {
      char offset[16];
      std::snprintf(offset, sizeof offset, "[%04XH]", static_cast<unsigned>(i));
      entry += '\n';
      entry.append(static_cast<size_t>(indent), ' ');
      entry += offset;
    }
    entry += kHex[bytes[i] >> 4];
    entry += kHex[bytes[i] & 0x0F];
    entry += ' ';
  }
  entry += '\n';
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
  LogDirectory = ChooseLogDirectory(exePath, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  LogPrint("The path of  app is [%s]\n", LogDirectory.c_str());
}
