#include "ctl/record_view.h"

#include <algorithm>

#include "diag/text_escape.h"
#include "settings/record_json.h"

namespace tavrel {

namespace {

std::string InvalidMark(const RecordField& field) {
  return field.invalid.empty() ? "" : "  [invalid: " + field.invalid + "]";
}

}  // namespace

std::string RecordAsText(const std::vector<RecordField>& fields, const std::string& linePrefix) {
  size_t width = 0;
  for (const RecordField& field : fields) width = std::max(width, field.label.size() + 1);
  std::string text;
  for (const RecordField& field : fields) {
    const std::string label = field.label + ":";
    text += linePrefix + label + std::string(width - label.size() + 1, ' ') + field.text + InvalidMark(field) + "\n";
  }
  return text;
}

std::string RecordAsJson(const WorkParam& record) { return RecordToJson(record).dump(); }

std::string ReaderRecordAsJson(const std::string& reader, const WorkParam& record) {
  SettingsJson line = SettingsJson::object();
  line["reader"] = EscapeBytes(reader);
  line["record"] = RecordToJson(record);
  return line.dump();
}

std::string ChangesAsText(const std::vector<FieldChange>& changes, const std::vector<RawChange>& raw) {
  std::string text;
  for (const FieldChange& change : changes) {
    text += change.before.label + ": " + change.before.text + InvalidMark(change.before) + " -> " + change.after.text +
            InvalidMark(change.after) + "\n";
  }
  for (const RawChange& change : raw) text += change.name + ": " + change.before + " -> " + change.after + "\n";
  return text;
}

std::string ChangesAsJson(const std::vector<FieldChange>& changes, const std::vector<RawChange>& raw) {
  SettingsJson json = SettingsJson::object();
  SettingsJson invalid = SettingsJson::object();
  for (const FieldChange& change : changes) {
    json[change.before.key] = {{"a", FieldValueJson(change.before.value)}, {"b", FieldValueJson(change.after.value)}};
    SettingsJson why = SettingsJson::object();
    if (!change.before.invalid.empty()) why["a"] = change.before.invalid;
    if (!change.after.invalid.empty()) why["b"] = change.after.invalid;
    if (!why.empty()) invalid[change.before.key] = std::move(why);
  }
  for (const RawChange& change : raw) json[change.name] = {{"a", change.before}, {"b", change.after}};
  if (!invalid.empty()) json["Invalid"] = std::move(invalid);
  return json.dump();
}

}  // namespace tavrel
