// A WorkParam record as tavrelctl prints it: field by field as "Label: value"
// lines, or as the JSON object of its settings (settings/record_json.h); and
// what differs between two records, for `diff` and the check of a written
// record.
#pragma once

#include <string>
#include <vector>

#include "settings/record_diff.h"
#include "settings/record_fields.h"
#include "settings/work_param.h"

namespace tavrel {

// "Label: value" lines, labels padded to one column, each line after
// `linePrefix`; a field outside its encoding ends with "  [invalid: WHY]".
std::string RecordAsText(const std::vector<RecordField>& fields, const std::string& linePrefix = "");
// The record's settings as one JSON object on one line.
std::string RecordAsJson(const WorkParam& record);
// {"reader":NAME,"record":{...}} on one line, for `read --json` and `defaults --json`.
std::string ReaderRecordAsJson(const std::string& reader, const WorkParam& record);

// "Label: before -> after" lines, each side marked "  [invalid: WHY]" like
// RecordAsText when it lies outside its encoding; then a line
// "Raw.MEMBER: 0xHH ... -> 0xHH ..." for each raw member that differs.
std::string ChangesAsText(const std::vector<FieldChange>& changes, const std::vector<RawChange>& raw = {});
// {"Key":{"a":before,"b":after},...} on one line, the raw members that differ
// after the fields as {"Raw.MEMBER":{"a":"0xHH ...","b":"0xHH ..."}}; {} when
// nothing differs. When a side of a change lies outside its encoding, a last
// member "Invalid" says why: {"Key":{"a":WHY,"b":WHY}}, each side only when it
// does.
std::string ChangesAsJson(const std::vector<FieldChange>& changes, const std::vector<RawChange>& raw = {});

}  // namespace tavrel
