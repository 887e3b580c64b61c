#include "diag/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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

// Opens the day's file for appending and writes the bracketed time stamp.
FILE* OpenEntry(const LogMoment& m) {
  const std::string path = LogDirectory + LogFileName(m.local);
  FILE* file = std::fopen(path.c_str(), "a+");
  if (file == nullptr) return nullptr;
  std::fprintf(file, "[%s]", FormatLogTime(m.local, m.milliseconds).c_str());
  return file;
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
  FILE* file = OpenEntry(Now());
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fclose(file);
}

void LogHexDump(const uint8_t* bytes, size_t count, int indent, const char* format, ...) {
  static const char kSpaces[] = "          ";
  if (indent < 0) indent = 0;
  if (indent > 9) indent = 9;
  FILE* file = OpenEntry(Now());
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  for (size_t i = 0; i < count; ++i) {
    if (i % 16 == 0) std::fprintf(file, "\n%.*s[%04XH]", indent, kSpaces, static_cast<unsigned>(i));
    std::fprintf(file, "%02X ", bytes[i]);
  }
  std::fputc('\n', file);
  std::fclose(file);
}

std::string ChooseLogDirectory(const std::string& exePath, const char* xdgStateHome, const char* home) {
  const size_t slash = exePath.rfind('/');
  const std::string beside = (slash == std::string::npos ? std::string("./") : exePath.substr(0, slash + 1)) + "Log/";
  if (MakeWritableDirectory(beside)) return beside;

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
