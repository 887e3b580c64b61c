// What the tests of apply and the station share: settings written as JSON,
// and the commands a simulated reader received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "settings/record_json.h"

namespace tavrel {

// The patch that JSON settings naming only some fields give.
inline SettingsPatch PatchOf(const std::string& json) {
  ParsedSettings parsed = ParseSettingsJson(json);
  EXPECT_TRUE(std::holds_alternative<SettingsPatch>(parsed)) << json;
  return std::holds_alternative<SettingsPatch>(parsed) ? std::get<SettingsPatch>(parsed) : SettingsPatch{};
}

// How many of the command frames carry `command` (the byte after STX and the
// length).
inline size_t CountCommand(const std::vector<std::vector<uint8_t>>& frames, uint8_t command) {
  size_t count = 0;
  for (const std::vector<uint8_t>& frame : frames) count += frame.size() > 3 && frame[3] == command ? 1 : 0;
  return count;
}

}  // namespace tavrel
