#include "reader/apply_report.h"

#include "diag/text_escape.h"

namespace tavrel {

std::string DescribeApplied(const ApplyOutcome& outcome, ApplyMode mode) {
  if (!outcome.Changed()) return "unchanged";
  std::string text = mode == ApplyMode::Check ? "would change: " : "changed: ";
  for (size_t i = 0; i < outcome.Changes.size(); ++i) {
    const AppliedChange& change = outcome.Changes[i];
    text += (i == 0 ? "" : ", ") + change.Name + ": " + change.BeforeText + " -> " + change.AfterText;
  }
  return text;
}

SettingsJson AppliedJson(const std::string& reader, const ApplyOutcome& outcome) {
  SettingsJson fields = SettingsJson::object();
  for (const AppliedChange& change : outcome.Changes) {
    fields[change.Name] = {{"before", FieldValueJson(change.Before)}, {"after", FieldValueJson(change.After)}};
  }
  SettingsJson json = SettingsJson::object();
  json["reader"] = EscapeBytes(reader);
  json["changed"] = outcome.Changed();
  json["fields"] = std::move(fields);
  json["error"] = outcome.Failure ? SettingsJson(DescribeApplyFailure(*outcome.Failure)) : SettingsJson(nullptr);
  return json;
}

}  // namespace tavrel
