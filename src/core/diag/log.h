// The diagnostic log: a daily text file of time-stamped entries and hex dumps.
// Always on, no levels. The day's file stays open for appending; every entry is
// written whole, so entries from several threads never interleave, and it is
// complete in the file as soon as the call returns, unless its thread gathers
// entries (see LogGather). A file removed or replaced under the log, or one
// that could not be opened, is noticed by the next entry that comes a
// millisecond or more after the change, which opens the file anew. The file
// (0600) and any folder made for it (0700) are for the user alone. Failures
// are silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include <fmt/core.h>

namespace tavrel {

// Folder of the log and of the start-up configuration file; ends with '/'.
// Empty until SetUpLogDirectory runs: entries then go to the current directory.
extern std::string LogDirectory;

void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogHexDump(const uint8_t* bytes, size_t count, int indent, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The same entries with their text made by fmt ("dwBytesRead = {}\n"): for
// the entries of every exchange, where printf's formatting is the larger part
// of an entry's cost.
void LogEntryV(fmt::string_view format, fmt::format_args args);
void LogDumpV(const uint8_t* bytes, size_t count, int indent, fmt::string_view format, fmt::format_args args);
template <typename... Args>
void LogEntry(fmt::format_string<Args...> format, const Args&... args) {
  LogEntryV(format, fmt::make_format_args(args...));
}
template <typename... Args>
void LogDump(const uint8_t* bytes, size_t count, int indent, fmt::format_string<Args...> format, const Args&... args) {
  LogDumpV(bytes, count, indent, format, fmt::make_format_args(args...));
}

// While one lives, the entries of its thread are gathered and written to the
// file together when it ends (the outermost, when they nest), so that the
// entries of one exchange cost one write. Gathered entries that have waited
// kLogGatherLimitMs, or that have grown large, are written at the next entry
// or LogWriteDue(), so that a slow exchange's entries reach the file while it
// waits. Each entry keeps the time it was made at; an entry of another thread
// may come between them in the file.
class LogGather {
 public:
  LogGather();
  ~LogGather();
  LogGather(const LogGather&) = delete;
  LogGather& operator=(const LogGather&) = delete;
};
inline constexpr int kLogGatherLimitMs = 5;
// Writes this thread's gathered entries when they have waited long enough.
void LogWriteDue();

// From now on entries go nowhere: for a run that only lists what is there
// (tab completion asks at every Tab).
void DiscardLogEntries();

// "HH:MM:SS:mmm" and "YYYY-MM-DD" for one moment of local time.
std::string FormatLogTime(const std::tm& local, int milliseconds);
std::string FormatLogDate(const std::tm& local);
// File name of the day's log inside LogDirectory, e.g. "DebugLog[2026-12-14].log".
std::string LogFileName(const std::tm& local);

// Points LogDirectory at `folder` (ending with '/') and logs
// "The path of  app is [%s]\n" with it.
void UseLogDirectory(const std::string& folder);

// Points LogDirectory at "Log/" beside the running executable and creates it.
// An installed program (its bin/ folder beside share/applications/tavrel.desktop),
// or one whose folder cannot be written, uses the per-user state folder instead:
// $XDG_STATE_HOME/tavrel/Log/, else ~/.local/state/tavrel/Log/.
// Logs "The path of  app is [%s]\n" once the folder is chosen.
void SetUpLogDirectory();

// The folder that SetUpLogDirectory would choose for an executable at exePath,
// with the given state-folder environment; creates the folder it picks and
// every missing level above it with mode 0700 (a folder that exists is left
// as it is).
std::string ChooseLogDirectory(const std::string& exePath, const char* xdgStateHome, const char* home);

}  // namespace tavrel
