// show and diff: configuration files field by field, no reader needed; and
// the check of a file's record before write sends it.
#include "ctl/command_context.h"
#include "ctl/record_file.h"
#include "ctl/record_view.h"
#include "diag/text_escape.h"
#include "settings/record_check.h"

int RunShow(CtlContext& context) {
  WorkParam record;
  std::string failure;
  if (!ReadRecordFile(context.line.operands.front(), record, failure)) {
    ReportProblem(context, failure);
    return 1;
  }
  const std::vector<RecordField> fields = DescribeRecord(record);
  context.out << (context.line.json ? RecordAsJson(fields) + "\n" : RecordAsText(fields)) << std::flush;
  return 0;
}

// Exits like diff(1): 0 when the records show the same, 1 when they differ,
// 2 when a file cannot be compared.
int RunDiff(CtlContext& context) {
  WorkParam records[2];
  for (size_t i = 0; i < 2; ++i) {
    std::string failure;
    if (!ReadRecordFile(context.line.operands[i], records[i], failure)) {
      ReportProblem(context, failure);
      return 2;
    }
  }
  const std::vector<FieldChange> changes = DiffRecords(records[0], records[1]);
  if (context.line.json) {
    context.out << ChangesAsJson(changes) << '\n';
  } else {
    context.out << ChangesAsText(changes);
  }
  context.out.flush();
  return changes.empty() ? 0 : 1;
}

bool RecordMayBeSent(CtlContext& context, const std::string& path, const WorkParam& record) {
  const std::vector<RecordFault> faults = CheckRecordEncodings(record);
  if (faults.empty() || context.line.force) return true;
  for (const RecordFault& fault : faults) ReportProblem(context, EscapeBytes(path) + ": " + fault.field + ": " + fault.reason);
  ReportProblem(context, EscapeBytes(path) + " holds fields outside their encodings; nothing was sent (--force sends it as it is)");
  return false;
}
