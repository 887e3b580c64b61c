#include "ui/swipe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "card/session_export.h"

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
std::string WriteTextFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::strerror(errno);
  const size_t written = std::fwrite(text.data(), 1, text.size(), file);
  int error = written == text.size() && std::fflush(file) == 0 ? 0 : errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  // A short write that left errno unset still failed.
  if (written != text.size() && error == 0) error = EIO;
  return error == 0 ? std::string() : std::strerror(error);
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
