// apply: brings each reader's settings to those of a settings file (a whole
// record, or only some fields over what the reader holds) and says what
// changed; with --check, what would change. A stop signal ends it between
// two exchanges, as it does the other commands (reader_loop.h).
#include "ctl/command_context.h"
#include "ctl/reader_loop.h"
#include "diag/text_escape.h"
#include "reader/apply.h"
#include "reader/apply_report.h"

namespace tavrel {

namespace {

std::string JsonLine(const SettingsJson& json) {
  return json.dump(-1, ' ', false, SettingsJson::error_handler_t::replace) + "\n";
}

}  // namespace

// Exits 2 when the settings file cannot be taken (nothing is sent to any
// reader then), 1 when any reader failed, else 0.
int RunApply(CtlContext& context) {
  const std::optional<WantedSettings> wanted = ReadSettingsToApply(context, context.line.operands.front());
  if (!wanted) return 2;
  const ApplyMode mode = context.line.check ? ApplyMode::Check : ApplyMode::Write;
  const bool json = context.line.json;
  return ForEachReader(
      context,
      [&](ReaderRun& run) {
        if (run.StopIfAsked()) return;
        const ApplyOutcome outcome =
            ApplySettings(run.Link(), *wanted, mode, [&run] { return run.Context().StopSignal() != 0; });
        // Stopped between two exchanges: what the reader was left with is
        // told, and no result. A stop that came during the last exchange
        // lets the result of that exchange be told.
        if (outcome.Stopped && run.StopIfAsked(outcome.Written ? kWrittenNotVerified : "")) return;
        if (json) run.Show(JsonLine(AppliedJson(run.Target().label, outcome)));
        if (outcome.Failure) {
          run.Fail(DescribeApplyFailure(*outcome.Failure));
        } else if (json) {
          context.Log().Print("%s: %s\n", EscapeBytes(run.Target().label).c_str(),
                              DescribeApplied(outcome, mode).c_str());
        } else {
          run.Result(DescribeApplied(outcome, mode));
        }
      },
      OutputOrder::Buffered,
      [&](ReaderRun& run, const std::string& failure) {
        if (json) {
          SettingsJson line = AppliedJson(run.Target().label, {});
          line["error"] = "open failed: " + failure;
          run.Show(JsonLine(line));
        }
        run.Fail("open failed: " + failure);
      });
}

}  // namespace tavrel
