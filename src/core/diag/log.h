// The diagnostic log: a daily text file of time-stamped entries and hex dumps.
// Always on, no levels. The day's file stays open for appending; every entry is
// written whole, so it is complete in the file as soon as the call returns,
// and entries from several threads never interleave. A file removed or
// replaced under the log is noticed by the next entry that comes a
// millisecond or more after the change, which opens the file anew. The file
// (0600) and any folder made for it (0700) are for the user alone. Failures
// are silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Folder of the log and of the start-up configuration file; ends with '/'.
// Empty until SetUpLogDirectory runs: entries then go to the current directory.
extern std::string LogDirectory;

void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogHexDump(const uint8_t* bytes, size_t count, int indent, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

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
