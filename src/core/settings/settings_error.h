// What is wrong with settings given as text, for the operator: which field,
// what was given and what the field accepts, or where broken JSON breaks.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

enum class SettingsProblem {
  NotSettings,   // neither a 124-byte record nor JSON
  BrokenJson,    // not valid JSON (line and column say where)
  NotAnObject,   // valid JSON, but not an object of fields
  DuplicateKey,  // a name given twice in one object
  UnknownField,  // a name that no field has
  WrongType,     // a value of the wrong JSON type
  UnknownWord,   // a word the field does not know
  OutOfRange,    // a number or code outside what the field holds
  TooLong,       // a text longer than its field holds
  BadText,       // a text that cannot be the field's bytes
  Conflict,      // values that contradict each other or the record they are set in
};

struct SettingsError {
  SettingsProblem problem;
  std::string field;    // the field's name ("Raw.Prefix" for a member of Raw); empty for the text as a whole
  std::string message;  // what is wrong, and for a field what it accepts
  int line = 0;         // where broken JSON breaks, from 1; 0 when no place is known
  int column = 0;
};

using SettingsErrors = std::vector<SettingsError>;

// "FIELD: MESSAGE", "line L, column C: MESSAGE" or "MESSAGE".
std::string DescribeSettingsError(const SettingsError& error);

}  // namespace tavrel
