#include "reader/apply.h"

#include <cstring>

#include "protocol/exchange_code.h"
#include "settings/record_diff.h"

namespace tavrel {

namespace {

bool SameRecord(const WorkParam& a, const WorkParam& b) { return std::memcmp(&a, &b, kWorkParamSize) == 0; }

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

ApplyOutcome Failed(ApplyOutcome outcome, ApplyFailure::Stage stage, std::string why) {
  outcome.Failure = ApplyFailure{stage, std::move(why)};
  return outcome;
}

// The wanted record over the reader's, or why it cannot be had.
std::optional<WorkParam> WantedOver(const WorkParam& current, const WantedSettings& wanted, std::string& why) {
  if (const auto* whole = std::get_if<WorkParam>(&wanted)) return *whole;
  WorkParam record = current;
  const SettingsErrors errors = std::get<SettingsPatch>(wanted).ApplyTo(record);
  if (errors.empty()) return record;
  std::vector<std::string> parts;
  for (const SettingsError& error : errors) parts.push_back(DescribeSettingsError(error));
  why = Joined(parts, "; ");
  return std::nullopt;
}

// The fields that would change to a value outside their encoding, each
// "FIELD: WHY": a field shown otherwise, or one shown the same whose bytes
// come to lie outside (a raw length beyond its text's area). A field that the
// reader holds outside its encoding already, and that stays as it is, is none.
std::vector<std::string> ChangesOutsideEncodings(const WorkParam& current, const WorkParam& wanted) {
  const std::vector<RecordField> before = DescribeRecord(current);
  const std::vector<RecordField> after = DescribeRecord(wanted);
  std::vector<std::string> faults;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (after[i].invalid.empty()) continue;
    if (after[i].value != before[i].value || after[i].invalid != before[i].invalid) {
      faults.push_back(after[i].key + ": " + after[i].invalid);
    }
  }
  return faults;
}

}  // namespace

std::vector<AppliedChange> DiffForApply(const WorkParam& before, const WorkParam& after) {
  std::vector<AppliedChange> changes;
  for (const FieldChange& change : DiffRecords(before, after)) {
    changes.push_back({change.before.key, change.before.value, change.after.value, change.before.text,
                       change.after.text});
  }
  for (const RawChange& change : DiffRawMembers(before, after)) {
    changes.push_back({change.name, FieldValue::String(change.before), FieldValue::String(change.after), change.before,
                       change.after});
  }
  return changes;
}

std::string DescribeApplyFailure(const ApplyFailure& failure) {
  switch (failure.stage) {
    case ApplyFailure::Stage::Read:
      return "read failed: " + failure.why;
    case ApplyFailure::Stage::Settings:
      return "settings refused: " + failure.why + "; nothing was written";
    case ApplyFailure::Stage::Write:
      return "write failed: " + failure.why;
    case ApplyFailure::Stage::Verify:
      return "verify failed: " + failure.why;
  }
  return failure.why;
}

ApplyOutcome ApplySettings(ReaderConnection& link, const WantedSettings& wanted, ApplyMode mode,
                           const std::function<bool()>& stop) {
  using Stage = ApplyFailure::Stage;
  ApplyOutcome outcome;
  const auto stopped = [&] {
    outcome.Stopped = stop && stop();
    return outcome.Stopped;
  };
  const RecordRead read = link.ReadWorkParam();
  if (read.Code != 0 || !read.Record) {
    return Failed(std::move(outcome), Stage::Read, DescribeExchangeCode(read.Code, read.Exchange.Garbled));
  }
  outcome.Before = *read.Record;

  std::string why;
  outcome.Wanted = WantedOver(*outcome.Before, wanted, why);
  if (!outcome.Wanted) return Failed(std::move(outcome), Stage::Settings, why);
  outcome.Changes = DiffForApply(*outcome.Before, *outcome.Wanted);
  const std::vector<std::string> outside = ChangesOutsideEncodings(*outcome.Before, *outcome.Wanted);
  if (!outside.empty()) return Failed(std::move(outcome), Stage::Settings, Joined(outside, "; "));
  if (mode == ApplyMode::Check || SameRecord(*outcome.Before, *outcome.Wanted) || stopped()) return outcome;

  const ExchangeResult written = link.WriteWorkParam(*outcome.Wanted);
  if (written.CodeOrStatus() != 0) {
    return Failed(std::move(outcome), Stage::Write, DescribeExchangeCode(written.CodeOrStatus(), written.Garbled));
  }
  outcome.Written = true;
  if (stopped()) return outcome;

  const RecordRead back = link.ReadWorkParam();
  if (back.Code != 0 || !back.Record) {
    return Failed(std::move(outcome), Stage::Verify,
                  "cannot read the record back: " + DescribeExchangeCode(back.Code, back.Exchange.Garbled));
  }
  if (!SameRecord(*back.Record, *outcome.Wanted)) {
    std::vector<std::string> parts;
    for (const AppliedChange& change : DiffForApply(*outcome.Wanted, *back.Record)) {
      parts.push_back(change.Name + ": wrote " + change.BeforeText + ", reader has " + change.AfterText);
    }
    return Failed(std::move(outcome), Stage::Verify, Joined(parts, "; "));
  }
  return outcome;
}

}  // namespace tavrel
