// show and diff: settings files field by field, no reader needed; and the
// reading and check of a file's settings before write or apply sends them.
#include <algorithm>
#include <optional>
#include <variant>

#include "ctl/command_context.h"
#include "ctl/record_file.h"
#include "ctl/record_view.h"
#include "diag/text_escape.h"
#include "settings/record_check.h"

namespace tavrel {

namespace {

bool AnyInvalid(const std::vector<RecordField>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const RecordField& field) { return !field.invalid.empty(); });
}

// Reports every failure; `last` ends the last line.
void ReportFailures(CtlContext& context, const std::vector<std::string>& failures, const std::string& last = "") {
  for (size_t i = 0; i < failures.size(); ++i) {
    ReportProblem(context, failures[i] + (i + 1 == failures.size() ? last : ""));
  }
}

// True when every field of the record lies within its encoding, or when
// `force` lets it through; otherwise each field outside is reported and
// false. `forceHint` ends the last report when --force could send it.
bool WithinEncodings(CtlContext& context, const std::string& path, const WorkParam& record, bool force,
                     const char* forceHint) {
  const std::vector<RecordFault> faults = CheckRecordEncodings(record);
  if (faults.empty() || force) return true;
  for (const RecordFault& fault : faults) ReportProblem(context, EscapeBytes(path) + ": " + fault.field + ": " + fault.reason);
  ReportProblem(context, EscapeBytes(path) + " holds fields outside their encodings; nothing was sent" + forceHint);
  return false;
}

}  // namespace

// Exits 1 when a field lies outside its encoding, as such a record is not
// what a reader can be given.
int RunShow(CtlContext& context) {
  WorkParam record;
  const std::vector<std::string> failures = ReadRecordFile(context.line.operands.front(), record, context.Log());
  if (!failures.empty()) {
    ReportFailures(context, failures);
    return 1;
  }
  const std::vector<RecordField> fields = DescribeRecord(record);
  context.out << (context.line.json ? RecordAsJson(record) + "\n" : RecordAsText(fields)) << std::flush;
  return AnyInvalid(fields) ? 1 : 0;
}

// Exits like diff(1): 0 when the records are the same, 1 when they differ
// (in a field, or in bytes that only "Raw" shows), 2 when a file cannot be
// compared.
int RunDiff(CtlContext& context) {
  WorkParam records[2];
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<std::string> failures = ReadRecordFile(context.line.operands[i], records[i], context.Log());
    if (!failures.empty()) {
      ReportFailures(context, failures);
      return 2;
    }
  }
  const std::vector<FieldChange> changes = DiffRecords(records[0], records[1]);
  const std::vector<RawChange> raw = DiffRawMembers(records[0], records[1]);
  if (context.line.json) {
    context.out << ChangesAsJson(changes, raw) << '\n';
  } else {
    context.out << ChangesAsText(changes, raw);
  }
  context.out.flush();
  return changes.empty() && raw.empty() ? 0 : 1;
}

bool ReadRecordToSend(CtlContext& context, const std::string& path, WorkParam& record) {
  const std::vector<std::string> failures = ReadRecordFile(path, record, context.Log());
  if (!failures.empty()) {
    ReportFailures(context, failures, "; nothing was sent");
    return false;
  }
  return WithinEncodings(context, path, record, context.line.force, " (--force sends it as it is)");
}

std::optional<WantedSettings> ReadSettingsToApply(CtlContext& context, const std::string& path) {
  WantedSettings wanted;
  const std::vector<std::string> failures = ReadWantedSettings(path, wanted, context.Log());
  if (!failures.empty()) {
    ReportFailures(context, failures, "; nothing was sent");
    return std::nullopt;
  }
  const auto* whole = std::get_if<WorkParam>(&wanted);
  if (whole != nullptr && !WithinEncodings(context, path, *whole, false, "")) return std::nullopt;
  return wanted;
}

}  // namespace tavrel
