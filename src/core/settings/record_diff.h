// What differs between two records: field by field as the operator reads
// them, and byte by byte for what no field shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/record_fields.h"
#include "settings/work_param.h"

namespace tavrel {

// A field that shows differently in two records, as each shows it (the
// value, its plain text, and why it lies outside its encoding if it does).
struct FieldChange {
  RecordField before;
  RecordField after;
};
// The fields that differ, in RecordFieldList's order.
std::vector<FieldChange> DiffRecords(const WorkParam& before, const WorkParam& after);

// A member of the record's "Raw" (settings_patch.h's RawMembers) whose
// bytes differ beyond what the fields that differ account for: bytes behind
// a text's length, a length that its text does not show (beyond the text's
// area, or past a zero byte that ends it), the unused bits of Options.
struct RawChange {
  std::string name;    // "Raw.Prefix"
  std::string before;  // its bytes as "0xHH 0xHH ..."
  std::string after;
};
// The raw members that differ, in the record's order.
std::vector<RawChange> DiffRawMembers(const WorkParam& before, const WorkParam& after);

// A byte that differs between two records, with the name of the record
// member that holds it; for differences that no field reveals (bytes behind
// a text's length, the unused bits of Options).
struct ByteChange {
  size_t offset;
  const char* member;
  uint8_t before;
  uint8_t after;
};
std::vector<ByteChange> DiffRecordBytes(const WorkParam& before, const WorkParam& after);

}  // namespace tavrel
