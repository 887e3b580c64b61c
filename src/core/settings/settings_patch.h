// Settings given by name: values for some or all of the record's fields, set
// over a record. A patch that names every field holding bytes describes a
// whole record (set over the default record); one that names fewer changes
// only those fields of a record it is set over, the reader's for instance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/record_fields.h"
#include "settings/settings_error.h"
#include "settings/work_param.h"

namespace tavrel {

// A member of the record whose bytes no field shows in full: the bits 12 to
// 31 of Options, a text's bytes behind its length (and the length itself when
// the text does not show it: more than the text's area, or beyond a zero byte
// that ends the text). Settings carry them by the member's name, as they are,
// so that a record turned into settings comes back byte for byte.
struct RawMember {
  const char* name;
  size_t offset;
  size_t size;
};
const std::array<RawMember, 7>& RawMembers();

class SettingsPatch {
 public:
  // The field RecordFieldList()[index] is to show this value; a later value
  // replaces an earlier one.
  void SetValue(size_t index, FieldValue value);
  // RawMembers()[index] is to hold these bytes; bytes of another count than
  // the member's size are not taken.
  void SetRaw(size_t index, std::vector<uint8_t> bytes);

  // The names of the fields holding bytes that the patch leaves out, in the
  // record's order; empty for a whole record.
  std::vector<std::string> MissingFields() const;
  bool IsWhole() const { return MissingFields().empty(); }

  // Sets the patch over the record: first the decode type (its preset), then
  // every other field given, in the record's order, then the raw members,
  // each only where no field shows it (the bits 12 to 31 of Options; a
  // text's length and its bytes behind the text, when the text shows the
  // same with them, else only its bytes behind the length its field
  // leaves), so that raw members never change what a field shows. A field
  // already showing the value given is left as it is, bytes behind a text
  // included, so a patch that changes nothing shown leaves the record's bytes
  // alone. The record is changed only when every value is good; otherwise
  // every bad value is reported.
  SettingsErrors ApplyTo(WorkParam& record) const;

  // The bad values that are bad over any record (an unknown word, a number
  // out of range, a text too long for its area): what can be found before
  // the patch is set over a reader's record. A sentinel's character or a
  // start mark's text that may suit another record is not reported here.
  SettingsErrors CheckValues() const;

 private:
  SettingsErrors Apply(WorkParam& record, bool reportAll) const;

  std::vector<std::optional<FieldValue>> values_ = std::vector<std::optional<FieldValue>>(RecordFieldList().size());
  std::array<std::optional<std::vector<uint8_t>>, 7> raw_;
};

}  // namespace tavrel
