// The diagnostic log: a daily text file of time-stamped entries and hex dumps.
// Always on, no levels. The programs' mains make the log and hand it down to
// whatever writes entries; nothing reaches for a log of its own. The day's
// file stays open for appending; every entry is written whole, so entries from
// several threads never interleave, and it is complete in the file as soon as
// the call returns, unless its thread gathers entries (see LogGather). A file
// removed or replaced under the log, or one that could not be opened, is
// noticed by the next entry that comes a millisecond or more after the change,
// which opens the file anew. The file (0600) and any folder made for it (0700)
// are for the user alone. Failures are silent.
#pragma once

#include <array>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrel {

// One whole number for an entry's text, by its size and sign.
struct LogNumber {
  unsigned long long Magnitude = 0;
  bool Negative = false;
};

template <typename T>
concept LogInteger = std::integral<T> && !std::same_as<T, bool>;

template <LogInteger T>
constexpr LogNumber ToLogNumber(T value) {
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) return {0ULL - static_cast<unsigned long long>(value), true};
  }
  return {static_cast<unsigned long long>(value), false};
}

// The count of "{}" fields in an entry's text, or -1 when it holds any other
// brace.
constexpr int LogFieldCount(std::string_view text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
      ++count;
      ++i;
    } else if (text[i] == '{' || text[i] == '}') {
      return -1;
    }
  }
  return count;
}

// Never defined: a call from the check below, made while compiling, stops the
// build.
void EntryTextDoesNotFitItsNumbers();

// The text of an entry that the exchanges make ("dwBytesRead = {}\n"): fixed
// text in which each "{}" stands for the next of the whole numbers given,
// written in decimal. Whether the text fits its numbers (as many "{}" as
// numbers, no other braces) is checked as the program is compiled. The
// exchanges log three entries each, where printf's formatting and fmt's would
// be the larger part of an entry's cost.
template <typename... Numbers>
class EntryText {
 public:
  template <size_t N>
  consteval EntryText(const char (&text)[N]) : text_(text, N - 1) {
    if (LogFieldCount(text_) != static_cast<int>(sizeof...(Numbers))) EntryTextDoesNotFitItsNumbers();
  }
  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

class DiagnosticLog {
 public:
  // A log whose entries go nowhere: for a run that only lists what is there
  // (tab completion asks at every Tab), and for whoever is handed no log.
  DiagnosticLog() = default;
  // A log whose entries go to the day's file in `folder`, which ends with '/';
  // an empty folder is the current directory. Nothing is made on disk until
  // the first entry.
  explicit DiagnosticLog(std::string folder);
  // The same, its entries stamped with the wall-clock time that `clock` gives
  // (the system's real time otherwise): for tests that set the time.
  DiagnosticLog(std::string folder, std::function<timespec()> clock);

  // Copies are one log: they share its folder, its open file and the entries
  // its threads gather. The last copy to go closes the file.

  // The folder, ending with '/' (empty for the current directory, and for a
  // log that goes nowhere). The start-up configuration file lives there too.
  std::string Folder() const;
  // From the next entry on, entries go to `folder` (for every copy); a log
  // that goes nowhere stays so.
  void SetFolder(std::string folder);

  void Print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void HexDump(const uint8_t* bytes, size_t count, int indent, const char* format, ...) const
      __attribute__((format(printf, 5, 6)));

  // The same entries with their text made from an EntryText: for the entries
  // of every exchange.
  template <LogInteger... Numbers>
  void Entry(EntryText<std::type_identity_t<Numbers>...> text, Numbers... numbers) const {
    const std::array<LogNumber, sizeof...(Numbers)> values{ToLogNumber(numbers)...};
    EntryOf(text.Text(), values, nullptr);
  }
  template <LogInteger... Numbers>
  void Dump(const uint8_t* bytes, size_t count, int indent, EntryText<std::type_identity_t<Numbers>...> text,
            Numbers... numbers) const {
    const std::array<LogNumber, sizeof...(Numbers)> values{ToLogNumber(numbers)...};
    const HexRows rows{bytes, count, indent};
    EntryOf(text.Text(), values, &rows);
  }

  // Writes this thread's gathered entries when they have waited long enough
  // (see LogGather).
  void WriteDue() const;

 private:
  friend class LogGather;
  struct State;

  // The bytes that a dump shows after its text.
  struct HexRows {
    const uint8_t* bytes;
    size_t count;
    int indent;
  };
  // One entry: its time stamp, what `fill` appends to its text, and the rows
  // of a dump if there are any.
  template <typename Fill>
  void Write(const HexRows* rows, Fill fill) const;
  void EntryOf(std::string_view text, std::span<const LogNumber> numbers, const HexRows* rows) const;
  // An entry whose text printf makes from `format` and `args`.
  void PrintedOf(const char* format, va_list args, const HexRows* rows) const __attribute__((format(printf, 2, 0)));

  std::shared_ptr<State> state_;  // null: entries go nowhere
};

// While one lives, the entries its thread makes in its log are gathered and
// written to the file together when it ends (the outermost, when they nest),
// so that the entries of one exchange cost one write. Gathered entries that
// have waited kLogGatherLimitMs, or that have grown large, are written at the
// next entry or WriteDue(), so that a slow exchange's entries reach the file
// while it waits. Each entry keeps the time it was made at; an entry of
// another thread may come between them in the file.
class LogGather {
 public:
  explicit LogGather(const DiagnosticLog& log);
  ~LogGather();
  LogGather(const LogGather&) = delete;
  LogGather& operator=(const LogGather&) = delete;

 private:
  std::shared_ptr<DiagnosticLog::State> state_;
};
inline constexpr int kLogGatherLimitMs = 5;

// "HH:MM:SS:mmm" and "YYYY-MM-DD" for one moment of local time.
std::string FormatLogTime(const std::tm& local, int milliseconds);
std::string FormatLogDate(const std::tm& local);
// File name of the day's log inside the log's folder, e.g. "DebugLog[2026-12-14].log".
std::string LogFileName(const std::tm& local);

// The program's log in `folder` (ending with '/'); its first entry tells the
// folder: "The path of  app is [%s]\n".
DiagnosticLog ProgramLogIn(const std::string& folder);

// The program's log in "Log/" beside the running executable, which is created.
// An installed program (its bin/ folder beside share/applications/tavrel.desktop),
// or one whose folder cannot be written, uses the per-user state folder instead:
// $XDG_STATE_HOME/tavrel/Log/, else ~/.local/state/tavrel/Log/ (~ being $HOME,
// else the home folder of the user's account). Its first
// entry tells the folder chosen, as ProgramLogIn's does.
DiagnosticLog ProgramLog();

// The folder that ProgramLog would choose for an executable at exePath, with
// the given state-folder environment; creates the folder it picks and every
// missing level above it with mode 0700 (a folder that exists is left as it
// is).
std::string ChooseLogDirectory(const std::string& exePath, const char* xdgStateHome, const char* home);

}  // namespace tavrel
