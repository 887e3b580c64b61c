// The record as a JSON object and back: the text form of settings that
// `show --json` prints and that settings files hold. Every field by its name
// (record_fields.h), then, only when needed, "Raw" with the bytes that no
// field shows (settings_patch.h's RawMembers, as "0xHH 0xHH ..."), so that
// the object gives back its record byte for byte, and "Invalid" naming each
// field that lies outside its encoding with why. Read back, "Invalid" is
// ignored; an object without every field is a patch.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

#include "settings/record_fields.h"
#include "settings/settings_error.h"
#include "settings/settings_patch.h"
#include "settings/work_param.h"

namespace tavrel {

// Objects keep their members in the order they were given.
using SettingsJson = nlohmann::ordered_json;

// A field's value as JSON.
SettingsJson FieldValueJson(const FieldValue& value);

// The record as one object.
SettingsJson RecordToJson(const WorkParam& record);

// What settings text gives: a whole record (every field that holds bytes
// named, set over the default record), a patch (fewer fields: set it over a
// record with ApplyTo), or every problem found. A patch's values are checked
// as far as they can be without the record they will be set over
// (SettingsPatch::CheckValues).
using ParsedSettings = std::variant<WorkParam, SettingsPatch, SettingsErrors>;

// Settings as a JSON object. Broken JSON is reported with its line and
// column; a name given twice in one object, an unknown name, and a value of
// the wrong type with the field's name. Never throws.
[[nodiscard]] ParsedSettings ParseSettingsJson(std::string_view text);

}  // namespace tavrel
