// What an apply did to one reader, as tavrelctl and the station tell it: a
// line of text, or a JSON object.
#pragma once

#include <string>

#include "reader/apply.h"
#include "settings/record_json.h"

namespace tavrel {

// For a reader that holds what is wanted: "unchanged", or "changed: FIELD:
// OLD -> NEW, FIELD: OLD -> NEW" ("would change: ..." when checking).
std::string DescribeApplied(const ApplyOutcome& outcome, ApplyMode mode);

// {"reader":NAME (escaped as EscapeBytes does),"changed":BOOL,"fields":{FIELD:{"before":OLD,"after":NEW},...},
//  "error":null or DescribeApplyFailure's text}. "changed" is true when the
// wanted record was written (when checking: would be; ApplyOutcome::Changed);
// "fields" tells what differs even when nothing was written. The values are
// as settings files give them.
SettingsJson AppliedJson(const std::string& reader, const ApplyOutcome& outcome);

}  // namespace tavrel
