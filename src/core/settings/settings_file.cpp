#include "settings/settings_file.h"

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

}  // namespace

ParsedSettings ParseSettingsFile(std::string_view content) {
  if (content.size() > kSettingsFileLimit) {
    return SettingsErrors{
        {SettingsProblem::NotSettings,
         {},
         "holds more than " + std::to_string(kSettingsFileLimit) + " bytes: no settings file is that large"}};
  }
  if (content.size() == kWorkParamSize && !nlohmann::json::accept(content)) {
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
