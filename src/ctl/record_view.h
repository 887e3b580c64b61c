// A WorkParam record field by field, by name and meaning, as the operator reads
// it: for `show`, `diff`, and the check of a written record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/work_param.h"

// One field of a record as shown.
struct RecordField {
  std::string key;    // JSON name, e.g. "Track1CharSet"
  std::string label;  // plain-text name, e.g. "Track 1 char set"
  std::string text;   // the value as shown in plain text
  std::string json;   // the value as a JSON token (string, number, true/false, null)
  std::string invalid;  // why the value lies outside its encoding; empty when it does not
};

// Every field of the record, in a fixed order. Values that no table knows
// are shown as "unknown (...)" with their bytes; texts are escaped
// (EscapeBytes), so nothing unprintable reaches the output. Fields outside
// their encodings (CheckRecordEncodings) carry why.
std::vector<RecordField> DescribeRecord(const WorkParam& record);

// "Label: value" lines, labels padded to one column, each line after
// `linePrefix`; a field outside its encoding ends with "  [invalid: WHY]".
std::string RecordAsText(const std::vector<RecordField>& fields, const std::string& linePrefix = "");
// One JSON object with a member for every field, on one line, and when a
// field lies outside its encoding a last member "Invalid": {"Key":"why",...}.
std::string RecordAsJson(const std::vector<RecordField>& fields);

// A field whose shown value differs between two records.
struct FieldChange {
  RecordField before;
  RecordField after;
};
std::vector<FieldChange> DiffRecords(const WorkParam& before, const WorkParam& after);

// "Label: before -> after" lines.
std::string ChangesAsText(const std::vector<FieldChange>& changes);
// {"Key":{"a":before,"b":after},...} on one line; {} when nothing differs.
std::string ChangesAsJson(const std::vector<FieldChange>& changes);

// A byte that differs between two records, with the name of the record
// member that holds it; for differences that no shown field reveals (bytes
// behind a text's length, the unused bits of Options).
struct ByteChange {
  size_t offset;
  const char* member;
  uint8_t before;
  uint8_t after;
};
std::vector<ByteChange> DiffRecordBytes(const WorkParam& before, const WorkParam& after);
