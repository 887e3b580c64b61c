#include "ui/file_filter.h"

#include <vector>

namespace {
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}
}  // namespace

std::string ToQtFileFilter(std::string_view windowsFilter) {
  const std::vector<std::string_view> fields = Split(windowsFilter, '|');
  std::string result;
  // Fields come in pairs; an empty description ends the list (the closing "||").
  for (size_t i = 0; i + 1 < fields.size() && !fields[i].empty(); i += 2) {
    std::string patterns;
    for (std::string_view pattern : Split(fields[i + 1], ';')) {
      if (pattern.empty()) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += pattern;
    }
    if (patterns.empty()) continue;
    if (!result.empty()) result += ";;";
    result.append(fields[i]).append(" (").append(patterns).append(")");
  }
  return result;
}
