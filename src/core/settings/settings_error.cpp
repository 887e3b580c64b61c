#include "settings/settings_error.h"

namespace tavrel {

std::string DescribeSettingsError(const SettingsError& error) {
  if (!error.field.empty()) return error.field + ": " + error.message;
  if (error.line > 0) {
    return "line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": " + error.message;
  }
  return error.message;
}

}  // namespace tavrel
