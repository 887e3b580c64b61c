#include "ui/swipe_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "card/session_export.h"
#include "settings/file_replace.h"

namespace tavrel {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != ending[i]) return false;
  }
  return true;
}

// Empty when the text went into the file whole; else the system's reason.
// Whole or not at all: a save that fails leaves the earlier file as it was.
std::string WriteTextFile(const std::string& path, const std::string& text) {
  const FileReplacement written =
      ReplaceFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (written.outcome == FileReplacement::Outcome::Stored) return {};
  // A short write that left errno unset still failed.
  return std::strerror(written.error != 0 ? written.error : EIO);
}

}  // namespace

std::optional<SwipeFileFormat> SwipeFileFormatOf(std::string_view path) {
  if (EndsWithNoCase(path, ".csv")) return SwipeFileFormat::Csv;
  if (EndsWithNoCase(path, ".json")) return SwipeFileFormat::Json;
  return std::nullopt;
}

SwipeFileResult SaveSwipeFile(const std::string& path, std::span<const SwipeRecord> swipes, bool reveal) {
  const std::optional<SwipeFileFormat> format = SwipeFileFormatOf(path);
  if (!format) return {"the file's name must end in .csv or .json"};
  const std::string text = *format == SwipeFileFormat::Csv ? SessionCsv(swipes, reveal) : SessionJson(swipes, reveal);
  return {WriteTextFile(path, text)};
}

}  // namespace tavrel
