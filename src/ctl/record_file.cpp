#include "ctl/record_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include "diag/format.h"
#include "diag/text_escape.h"
#include "settings/config_file.h"
#include "settings/settings_file.h"

namespace tavrel {

namespace {

std::string Named(const std::string& path) { return EscapeBytes(path); }

// The file's content, at most one byte more than a settings file may hold;
// nullopt with `failure` when it cannot be read.
std::optional<std::string> ReadContent(const std::string& path, std::string& failure) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    failure = "cannot read " + Named(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string content(kSettingsFileLimit + 1, '\0');
  const size_t count = std::fread(content.data(), 1, content.size(), file);
  const bool readError = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (readError) {
    failure = "cannot read " + Named(path) + ": " + std::strerror(readErrno);
    return std::nullopt;
  }
  content.resize(count);
  return content;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::vector<std::string> ReadWantedSettings(const std::string& path, WantedSettings& wanted, const DiagnosticLog& log) {
  std::string failure;
  const std::optional<std::string> content = ReadContent(path, failure);
  if (!content) return {failure};
  ParsedSettings parsed = ParseSettingsFile(*content);
  if (const auto* whole = std::get_if<WorkParam>(&parsed)) {
    log.HexDump(reinterpret_cast<const uint8_t*>(whole), kWorkParamSize, 5, "Get WorkParam %d Byte",
                static_cast<int>(kWorkParamSize));
    wanted = *whole;
    return {};
  }
  if (auto* patch = std::get_if<SettingsPatch>(&parsed)) {
    wanted = std::move(*patch);
    return {};
  }
  std::vector<std::string> failures;
  for (const SettingsError& error : std::get<SettingsErrors>(parsed)) {
    if (error.problem == SettingsProblem::NotSettings) {
      const size_t logged = std::min(content->size(), kWorkParamSize);
      log.HexDump(reinterpret_cast<const uint8_t*>(content->data()), logged, 5, "Get WorkParam %d Byte",
                  static_cast<int>(logged));
      failures.push_back(Named(path) + " " + error.message);
    } else {
      failures.push_back(Named(path) + ": " + DescribeSettingsError(error));
    }
  }
  return failures;
}

std::vector<std::string> ReadRecordFile(const std::string& path, WorkParam& record, const DiagnosticLog& log) {
  WantedSettings wanted;
  std::vector<std::string> failures = ReadWantedSettings(path, wanted, log);
  if (!failures.empty()) return failures;
  if (const auto* patch = std::get_if<SettingsPatch>(&wanted)) {
    return {Named(path) + " gives only some fields, and a whole record is needed here; it lacks " +
            Joined(patch->MissingFields())};
  }
  record = std::get<WorkParam>(wanted);
  return {};
}

bool WriteRecordFile(const std::string& path, const WorkParam& record, const DiagnosticLog& log, std::string& failure) {
  const SaveResult saved = SaveWorkParamFile(path, record, log);
  if (saved == SaveResult::Saved) return true;
  const int error = errno;
  failure = saved == SaveResult::OpenFailed ? "cannot create " + Named(path) : "cannot write all of " + Named(path);
  failure += ErrnoReason(error);
  return false;
}

}  // namespace tavrel
