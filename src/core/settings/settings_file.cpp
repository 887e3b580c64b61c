#include "settings/settings_file.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tavrel {

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first byte that is not white space opens an object, as settings do.
// (A record may well begin with '[': track order 3/2/1, warn mode 1.)
bool BeginsLikeJson(std::string_view content) {
  size_t i = 0;
  while (i < content.size() && IsJsonSpace(content[i])) ++i;
  return i < content.size() && content[i] == '{';
}

// Every byte is one that JSON text may hold: white space, a printable
// character, or a byte of UTF-8. No record within its encodings is such
// text: its bits per character are 5, 6 or 7 (or 0xFF, unset).
bool IsText(std::string_view content) {
  return std::all_of(content.begin(), content.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return IsJsonSpace(c) || (byte >= 0x20 && byte != 0xC0 && byte != 0xC1 && byte < 0xF5);
  });
}

}  // namespace

ParsedSettings ParseSettingsFile(std::string_view content) {
  if (content.size() > kSettingsFileLimit) {
    return SettingsErrors{
        {SettingsProblem::NotSettings,
         {},
         "holds more than " + std::to_string(kSettingsFileLimit) + " bytes: no settings file is that large"}};
  }
  const bool jsonText = content.size() == kWorkParamSize && BeginsLikeJson(content) && IsText(content);
  if (content.size() == kWorkParamSize && !jsonText && !nlohmann::json::accept(content)) {
    WorkParam record;
    std::memcpy(&record, content.data(), kWorkParamSize);
    return record;
  }
  if (BeginsLikeJson(content) || nlohmann::json::accept(content)) return ParseSettingsJson(content);
  return SettingsErrors{{SettingsProblem::NotSettings,
                         {},
                         "holds " + std::to_string(content.size()) + " bytes; a configuration file holds " +
                             std::to_string(kWorkParamSize)}};
}

}  // namespace tavrel
