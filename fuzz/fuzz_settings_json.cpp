// Settings text of arbitrary bytes, read as a settings file is read (a
// 124-byte record, or JSON settings), and the record view of the input's
// first 124 bytes.
//
// Checks that a record read or built comes back byte for byte from its JSON
// object; that a patch, set over the default record and over the input's own
// record, changes nothing more when set again; and that every refusal says
// what is wrong; and that settings naming only some of a record's own
// values (the input's last byte choosing which), set over that record, are
// good and leave its bytes alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "settings/record_json.h"
#include "settings/settings_file.h"

using namespace tavrel;

namespace {

bool Same(const WorkParam& a, const WorkParam& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The record's JSON object read back gives the same 124 bytes.
void CheckRoundTrip(const WorkParam& record) {
  const ParsedSettings back = ParseSettingsFile(RecordToJson(record).dump());
  const auto* whole = std::get_if<WorkParam>(&back);
  if (whole == nullptr || !Same(*whole, record)) __builtin_trap();
}

void CheckPatch(const SettingsPatch& patch, WorkParam record) {
  if (!patch.ApplyTo(record).empty()) return;
  CheckRoundTrip(record);
  WorkParam again = record;
  if (!patch.ApplyTo(again).empty() || !Same(again, record)) __builtin_trap();
}

// A patch of the fields that `choice` picks out of the record's own JSON
// object, the raw bytes among them.
void CheckOwnPatch(const WorkParam& record, uint8_t choice) {
  SettingsJson json = RecordToJson(record);
  SettingsJson picked = SettingsJson::object();
  size_t at = 0;
  for (const auto& [key, value] : json.items()) {
    if ((choice >> (at++ % 8)) & 1u) picked[key] = value;
  }
  const ParsedSettings parsed = ParseSettingsFile(picked.dump());
  WorkParam patched = record;
  if (const auto* patch = std::get_if<SettingsPatch>(&parsed)) {
    if (!patch->ApplyTo(patched).empty() || !Same(patched, record)) __builtin_trap();
  } else if (const auto* whole = std::get_if<WorkParam>(&parsed)) {
    if (!Same(*whole, record)) __builtin_trap();
  } else {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  WorkParam own = DefaultWorkParam();
  if (size >= kWorkParamSize) {
    std::memcpy(&own, data, kWorkParamSize);
    CheckRoundTrip(own);
    CheckOwnPatch(own, data[size - 1]);
  }

  const ParsedSettings parsed = ParseSettingsFile(text);
  if (const auto* record = std::get_if<WorkParam>(&parsed)) {
    CheckRoundTrip(*record);
  } else if (const auto* patch = std::get_if<SettingsPatch>(&parsed)) {
    if (patch->IsWhole()) __builtin_trap();
    CheckPatch(*patch, DefaultWorkParam());
    CheckPatch(*patch, own);
  } else {
    const SettingsErrors& errors = std::get<SettingsErrors>(parsed);
    if (errors.empty()) __builtin_trap();
    for (const SettingsError& error : errors) {
      if (error.message.empty() || DescribeSettingsError(error).empty()) __builtin_trap();
    }
  }
  return 0;
}
