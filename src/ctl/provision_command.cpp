// provision: a station mode. Every reader that is plugged in is set up with
// the settings and verified, one result line each, until Ctrl-C, SIGTERM or
// SIGHUP, or until its output fails; then how many passed and failed.
#include <optional>

#include "ctl/command_context.h"
#include "ctl/report_file.h"
#include "diag/format.h"
#include "diag/text_escape.h"
#include "reader/station.h"
#include "reader/station_report.h"

namespace tavrel {

// Exits 2 when the settings or the report file cannot be taken, 1 when any
// reader failed or a line could not be added to the report, else 0.
int RunProvision(CtlContext& context) {
  const std::optional<WantedSettings> wanted = ReadSettingsToApply(context, context.line.operands.front());
  if (!wanted) return 2;
  ReportFile reportFile;
  if (context.line.report) {
    if (!reportFile.Open(*context.line.report)) {
      ReportProblem(context, "cannot open the report file " + EscapeBytes(*context.line.report) + "; nothing was sent");
      return 2;
    }
  }

  StationSetup setup;
  setup.Settings = *wanted;
  for (const ReaderTarget& reader : context.readers) setup.Ports.push_back(reader.port);
  setup.Reader = context.reader;
  Station station(std::move(setup));

  // The name the operator gave for a port; a reader found by the station
  // goes by the name it was opened by.
  const auto nameOf = [&](const std::string& port) {
    for (const ReaderTarget& reader : context.readers) {
      if (reader.port == port) return reader.label;
    }
    return port;
  };
  size_t passed = 0, failed = 0;
  bool reportFailed = false;
  context.err << "tavrelctl: provisioning: every reader plugged in is set up; Ctrl-C ends\n" << std::flush;
  // Output that has failed ends the station as a signal does: the readers
  // under way are done and reported, and no other is taken up unseen.
  station.Run([&] { return context.StopSignal() != 0 || context.OutputFailed(); },
              [&](const StationReport& report) {
                const std::string name = nameOf(report.Reader);
                // The report file first: a standard output that blocks or
                // fails leaves the record of what was done to the reader.
                std::optional<int> reportError;  // the errno of this reader's report line that failed
                if (reportFile.IsOpen() && !reportFailed) {
                  reportError = reportFile.Append(
                      StationReportJson(report, name).dump(-1, ' ', false, SettingsJson::error_handler_t::replace));
                  reportFailed = reportError.has_value();
                }
                const std::string line = DescribeStationReport(report, name);
                (report.Passed() ? context.out : context.err) << line << "\n" << std::flush;
                context.Log().Print("%s\n", line.c_str());
                // Said once: the station goes on setting up readers, and the
                // report gets no further line.
                if (reportError) {
                  ReportProblem(context, "cannot write the report file " + EscapeBytes(*context.line.report) + ErrnoReason(*reportError) +
                                             "; " + EscapeBytes(name) + " and the readers after it are not in it");
                }
                ++(report.Passed() ? passed : failed);
              });
  const std::string summary =
      "provision: " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
  context.out << summary << "\n" << std::flush;
  context.Log().Print("%s\n", summary.c_str());
  return failed == 0 && !reportFailed ? 0 : 1;
}

}  // namespace tavrel
