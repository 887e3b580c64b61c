// Bringing a reader's settings to what is wanted: its record is read, the
// wanted record worked out (a whole record, or a patch set over what the
// reader holds), and only when the two differ is the wanted one written and
// read back. What differs is told field by field, by the names that settings
// files use (settings/record_fields.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "reader/reader_connection.h"
#include "settings/record_fields.h"
#include "settings/settings_patch.h"
#include "settings/work_param.h"

namespace tavrel {

// What a reader is to hold: a whole record, or a patch over its own.
using WantedSettings = std::variant<WorkParam, SettingsPatch>;

enum class ApplyMode {
  Write,  // write the wanted record when it differs, and read it back
  Check,  // only tell what would change
};

// One difference between two records: a field as each shows it, or a member
// of "Raw" (settings_patch.h's RawMembers) whose bytes no field shows, then
// named "Raw.MEMBER" with its bytes as "0xHH 0xHH ..." strings.
struct AppliedChange {
  std::string Name;  // "Suffix", "Raw.Prefix"
  FieldValue Before;  // as JSON carries it
  FieldValue After;
  std::string BeforeText;  // as shown: "\"\"", "on", "Track 1/2/3"
  std::string AfterText;
};

// Every difference between two records, in the record's order: the fields
// that show differently, then the raw members whose bytes differ beyond what
// those fields account for.
std::vector<AppliedChange> DiffForApply(const WorkParam& before, const WorkParam& after);

struct ApplyFailure {
  enum class Stage {
    Read,      // the reader's record could not be read
    Settings,  // the settings do not fit the reader's record: nothing was written
    Write,     // the wanted record could not be written
    Verify,    // the record read back is not the one written, or could not be read
  };
  Stage stage;
  std::string why;
};

// "read failed: WHY", "settings refused: WHY; nothing was written",
// "write failed: WHY", "verify failed: WHY".
std::string DescribeApplyFailure(const ApplyFailure& failure);

struct ApplyOutcome {
  std::optional<WorkParam> Before;      // the reader's record as read
  std::optional<WorkParam> Wanted;      // the record it is to hold
  std::vector<AppliedChange> Changes;   // from Before to Wanted; empty when they are the same
  bool Written = false;                 // the wanted record was sent
  // Asked to stop, the apply began no further exchange: before the write, or
  // (Written) before the record was read back.
  bool Stopped = false;
  std::optional<ApplyFailure> Failure;  // empty when the reader holds what is wanted

  // The wanted record was written to the reader (checking: it would be, as
  // the two differ and nothing refused it). Not when the settings were
  // refused, the write failed or the apply stopped before it: Changes then
  // still tells what differs.
  bool Changed() const { return Written || (!Changes.empty() && !Failure && !Stopped); }
};

// Reads the record of the open reader and brings it to `wanted`. Nothing is
// written when the records are the same, when checking, or when the wanted
// record cannot be had: a patch value that does not suit the reader's record
// (a sentinel its bits per character cannot carry), or a field that would
// change to a value outside its encoding (a code that no word names, a raw
// length beyond its text's area).
// `stop`, when given, is asked between the exchanges, before the write and
// before the read-back: when it answers true, the apply ends there, Stopped,
// so that no exchange is begun after a stop was asked for.
[[nodiscard]] ApplyOutcome ApplySettings(ReaderConnection& link, const WantedSettings& wanted, ApplyMode mode,
                                         const std::function<bool()>& stop = {});

}  // namespace tavrel
