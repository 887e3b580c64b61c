#include "ui/file_filter.h"

#include <vector>

namespace tavrel {

namespace {
// The non-empty parts of the text between the separators.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The fields between '|', empty ones included.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '|') {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

// True when the description ends in these patterns in parentheses, as
// "Config File(*.cfg)" does: Qt takes the patterns from there.
bool NamesItsPatterns(std::string_view description, const std::vector<std::string_view>& patterns) {
  const size_t open = description.rfind('(');
  if (open == std::string_view::npos || !description.ends_with(')')) return false;
  return Split(description.substr(open + 1, description.size() - open - 2), " ;") == patterns;
}
}  // namespace

std::string FilterExtension(std::string_view qtFilter) {
  const size_t open = qtFilter.rfind('(');
  if (open == std::string_view::npos || !qtFilter.ends_with(')')) return {};
  const std::vector<std::string_view> patterns = Split(qtFilter.substr(open + 1, qtFilter.size() - open - 2), " ");
  if (patterns.empty() || !patterns.front().starts_with("*.")) return {};
  const std::string_view extension = patterns.front().substr(2);
  if (extension.empty() || extension.find_first_of("*?[]") != std::string_view::npos) return {};
  return std::string(extension);
}

std::string ToQtFileFilter(std::string_view windowsFilter) {
  const std::vector<std::string_view> fields = Fields(windowsFilter);
  std::string result;
  // Fields come in pairs; an empty description ends the list (the closing "||").
  for (size_t i = 0; i + 1 < fields.size() && !fields[i].empty(); i += 2) {
    const std::vector<std::string_view> patterns = Split(fields[i + 1], ";");
    if (patterns.empty()) continue;
    if (!result.empty()) result += ";;";
    result.append(fields[i]);
    if (NamesItsPatterns(fields[i], patterns)) continue;
    result += " (";
    for (size_t p = 0; p < patterns.size(); ++p) result.append(p > 0 ? " " : "").append(patterns[p]);
    result += ")";
  }
  return result;
}

}  // namespace tavrel
