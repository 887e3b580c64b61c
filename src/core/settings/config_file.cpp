#include "settings/config_file.h"

#include <cerrno>
#include <cstdio>
#include <span>

#include "diag/log.h"
#include "settings/file_replace.h"

namespace tavrel {

int LoadWorkParamFile(const std::string& path, WorkParam& record, const DiagnosticLog& log) {
  FillUnset(record);
  size_t count = 0;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    // A folder opens but yields nothing to read: count stays 0.
    count = std::fread(&record, 1, kWorkParamSize, file);
    std::fclose(file);
  }
  log.HexDump(reinterpret_cast<const uint8_t*>(&record), count, 5, "Get WorkParam %d Byte", static_cast<int>(count));
  if (count != kWorkParamSize) {
    FillUnset(record);  // nothing of a short file survives
    FillWorkParamDefaults(record);
  }
  return static_cast<int>(count);
}

SaveResult SaveWorkParamFile(const std::string& path, const WorkParam& record, const DiagnosticLog& log,
                             FileWriteFunction write) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  const FileReplacement saved = ReplaceFile(path, std::span(bytes, kWorkParamSize), write);
  // A file that could not be made is not logged: nothing was written.
  if (saved.outcome != FileReplacement::Outcome::NotCreated) {
    log.HexDump(bytes, saved.written, 5, "Set WorkParam %d Byte", static_cast<int>(saved.written));
  }
  errno = saved.error;
  switch (saved.outcome) {
    case FileReplacement::Outcome::Stored:
      return SaveResult::Saved;
    case FileReplacement::Outcome::NotCreated:
      return SaveResult::OpenFailed;
    case FileReplacement::Outcome::Incomplete:
      break;
  }
  return SaveResult::Incomplete;
}

std::string StartupConfigPath(const DiagnosticLog& log) { return log.Folder() + "DeviceCfg.cfg"; }

}  // namespace tavrel
