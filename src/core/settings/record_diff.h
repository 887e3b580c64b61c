// What differs between two records: field by field as the operator reads
// them, and byte by byte for what no field shows.
#pragma once

#include <cstddef>
#include <cstdint>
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
