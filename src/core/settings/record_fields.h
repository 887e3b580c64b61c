// The record's fields by name, both ways: every field of a WorkParam with its
// name (as JSON and settings files spell it), its label for the operator, and
// its value as words, numbers and texts; and each value set back into a
// record. The names and words are spelled here and nowhere else. Pure: no I/O.
//
// Every byte of the record is shown by exactly one field, except the bits 12
// to 31 of Options and the bytes behind a text's length (RawMembers in
// settings_patch.h carries those). A field whose bytes lie outside what its words say
// shows its raw code ("unknown (0x5A 0x00 0x00 0x00)"), and the same text sets
// those bytes again, so that a value read from a record always sets exactly
// the bytes it was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/work_param.h"

namespace tavrel {

// A field's value as JSON carries it: null, true/false, a whole number, or a
// string (a word, or a text's bytes escaped as EscapeBytes does).
struct FieldValue {
  enum class Kind { Null, Flag, Number, String };
  Kind kind = Kind::Null;
  bool flag = false;
  long long number = 0;
  std::string string;

  static FieldValue Null() { return {}; }
  static FieldValue Flag(bool on) { return {Kind::Flag, on, 0, {}}; }
  static FieldValue Number(long long value) { return {Kind::Number, false, value, {}}; }
  static FieldValue String(std::string text) { return {Kind::String, false, 0, std::move(text)}; }
  bool operator==(const FieldValue&) const = default;
};

// Which of the record's fields a name stands for.
enum class FieldKind {
  TrackOrder,
  WarnMode,
  HeadPosition,
  StxEtx,
  IsoAamvaAuto,
  SendOnError,
  BitsPerChar,
  CharSet,
  StartSentinel,
  EndSentinel,
  OutputSS,
  OutputES,
  StartMarkKey,
  StartMarkText,
  EndMark,
  DecodeType,
  Prefix,
  Suffix,
  ErrorChars,
  HidMode,
  AamvaT3Spaces,
  Spare,
};

// One named field.
struct FieldInfo {
  std::string key;    // its name: "Track1CharSet"
  std::string label;  // its name for the operator: "Track 1 char set"
  FieldKind kind;
  int track;  // 0 to 2 for a field of one track, -1 otherwise
  // False only for DecodeType, which names a combination of other fields
  // and holds no bytes of its own: a whole settings file may leave it out.
  bool holdsBytes;
  std::string accepts;  // what a value may be, for the operator
};

// Every field, in the order in which they are shown.
const std::vector<FieldInfo>& RecordFieldList();
// The index in RecordFieldList of the field with this name; nullopt when
// there is none.
std::optional<size_t> FindRecordField(std::string_view key);

// One field of a record as shown.
struct RecordField {
  std::string key;
  std::string label;
  std::string text;     // the value as shown in plain text ("on", "none", "\"A\\x0D\"")
  FieldValue value;     // the value as JSON carries it
  std::string invalid;  // why the value lies outside its encoding; empty when it does not
};

// The value of the field RecordFieldList()[index] in this record.
FieldValue FieldValueOf(const WorkParam& record, size_t index);
// Every field of the record, in RecordFieldList's order; fields outside
// their encodings (CheckRecordEncodings) carry why.
std::vector<RecordField> DescribeRecord(const WorkParam& record);

// What is wrong with a value given for a field.
enum class ValueProblem {
  WrongType,    // a string where a number belongs, say
  UnknownWord,  // a word the field does not know
  OutOfRange,   // a number or code outside what the field holds
  TooLong,      // a text longer than its field's area
  BadText,      // a text that cannot be bytes: a lone backslash, a non-ASCII character, a zero byte
  Conflict,     // a value that other fields contradict
};

struct ValueError {
  ValueProblem problem;
  std::string what;  // the value and what is wrong with it: "\"%\" is not a character of 5 bits per character"
  // True when the value given with it (the start mark's text given with its
  // key) is at fault rather than the field's own.
  bool companion = false;
  // True when the value may suit another record: a sentinel's character
  // depends on the track's bits per character, a start mark's text on its
  // key.
  bool dependsOnRecord = false;
};

// Sets one field of the record from a value; the record is changed only when
// the value is good. Fields are set in RecordFieldList's order, as later ones
// may depend on earlier ones (a sentinel is encoded for the bits per
// character the record holds when it is set). DecodeType applies its decode
// type's preset ("user-defined": USER's, which keeps the decoding fields).
// A start mark's key and text share the mark's four bytes: StartMarkKey sets
// the key with `companion`, the StartMarkText value given with it (nullopt:
// the text the record shows), and StartMarkText alone keeps the key shown.
[[nodiscard]] std::optional<ValueError> SetField(WorkParam& record, size_t index, const FieldValue& value,
                                   const std::optional<FieldValue>& companion = std::nullopt);

}  // namespace tavrel
