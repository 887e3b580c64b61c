#include "ctl/record_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diag/text_escape.h"
#include "diag/log.h"
#include "settings/config_file.h"

namespace {

std::string Named(const std::string& path) { return EscapeBytes(path); }

}  // namespace

bool ReadRecordFile(const std::string& path, WorkParam& record, std::string& failure) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    failure = "cannot read " + Named(path) + ": " + std::strerror(errno);
    return false;
  }
  uint8_t bytes[kWorkParamSize];
  const size_t count = std::fread(bytes, 1, sizeof bytes, file);
  const bool readError = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  LogHexDump(bytes, count, 5, "Get WorkParam %d Byte", static_cast<int>(count));
  if (readError) {
    failure = "cannot read " + Named(path) + ": " + std::strerror(readErrno);
    return false;
  }
  if (count < kWorkParamSize) {
    failure = Named(path) + " holds " + std::to_string(count) + " bytes; a configuration file holds " +
              std::to_string(kWorkParamSize);
    return false;
  }
  std::memcpy(&record, bytes, kWorkParamSize);
  return true;
}

bool WriteRecordFile(const std::string& path, const WorkParam& record, std::string& failure) {
  const SaveResult saved = SaveWorkParamFile(path, record);
  if (saved == SaveResult::Saved) return true;
  const int error = errno;
  failure = saved == SaveResult::OpenFailed ? "cannot create " + Named(path) : "cannot write all of " + Named(path);
  if (error != 0) failure += std::string(": ") + std::strerror(error);
  return false;
}
