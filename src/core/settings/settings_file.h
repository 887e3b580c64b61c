// What a settings file holds, told apart by its content rather than its
// name: the 124 bytes of one record (a configuration file), or settings as a
// JSON object (record_json.h). Pure: the caller reads the file.
#pragma once

#include <cstddef>
#include <string_view>

#include "settings/record_json.h"

namespace tavrel {

// The most a settings file may hold; anything larger is no settings file.
inline constexpr size_t kSettingsFileLimit = 1 << 20;

// Exactly 124 bytes that are not a JSON text are a record, taken as it is,
// unless they are text that begins like a JSON object (no record within its
// encodings is), which is broken JSON.
// Anything else is JSON settings when it parses as JSON; text that begins
// like a JSON object but does not parse is broken JSON (with its line and
// column); all else is neither, and refused naming its size
// ("holds 130 bytes; a configuration file holds 124").
[[nodiscard]] ParsedSettings ParseSettingsFile(std::string_view content);

}  // namespace tavrel
