// What every command of tavrelctl works with: the parsed command line, the
// output streams, the readers to run on, and the test seams.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/command_line.h"
#include "ctl/stop_signals.h"
#include "ctl/tavrelctl.h"
#include "reader/apply.h"
#include "reader/reader_context.h"
#include "settings/work_param.h"

namespace tavrel {

class SwipeOnEnter;

// One reader as the operator named it, and the port that opens it (they
// differ only for the simulated reader, "sim", whose port is a pseudo terminal).
struct ReaderTarget {
  std::string label;
  std::string port;
};

struct CtlContext {
  const CommandLine& line;
  std::ostream& out;
  std::ostream& err;
  const CtlHooks& hooks;
  std::vector<ReaderTarget> readers;
  std::string simulatedSerialPath;  // set with --simulate
  // What each reader's connection is made from: the hooks' world, with the
  // simulated reader's HID backend under --simulate.
  ReaderContext reader;
  // Set while a command runs on readers: the signals that ask it to stop.
  const StopSignals* stopSignals = nullptr;
  // Set for monitor --simulate: the input whose lines swipe the simulated reader.
  SwipeOnEnter* swipeInput = nullptr;
  // Whether `out` has failed: a write to it failed, or its reader has gone.
  // May be asked from any thread.
  std::function<bool()> outputFailed = {};

  // The signal that has asked the command to stop, or 0.
  int StopSignal() const { return stopSignals != nullptr ? stopSignals->Received() : 0; }
  [[nodiscard]] bool OutputFailed() const { return outputFailed && outputFailed(); }
  // Where the command logs: the log of the hooks' world.
  const DiagnosticLog& Log() const { return reader.Log; }
};

// The commands. Each returns the exit status.
int RunPorts(CtlContext& context);
int RunVersion(CtlContext& context);
int RunRead(CtlContext& context);
int RunWrite(CtlContext& context);
int RunDefaults(CtlContext& context);
int RunShow(CtlContext& context);
int RunDiff(CtlContext& context);
int RunMonitor(CtlContext& context);
int RunApply(CtlContext& context);
int RunProvision(CtlContext& context);

// "tavrelctl: " + message on the error stream and in the log.
void ReportProblem(CtlContext& context, const std::string& message);
void ReportProblem(std::ostream& err, const DiagnosticLog& log, const std::string& message);

// Reads the settings file that `write` is to send (a configuration file or
// JSON settings, see ReadRecordFile) into `record`. True when it was read and
// every field lies within its encoding, or with --force. Otherwise every
// failure, or each field outside its encoding ("PATH: FIELD: WHY"), is
// reported with "nothing was sent", and false.
bool ReadRecordToSend(CtlContext& context, const std::string& path, WorkParam& record);

// Reads the settings that apply and provision bring readers to: a whole
// record or a patch (ReadWantedSettings). A whole record must lie within its
// encodings. Otherwise every failure is reported with "nothing was sent", and
// nullopt.
std::optional<WantedSettings> ReadSettingsToApply(CtlContext& context, const std::string& path);

}  // namespace tavrel
