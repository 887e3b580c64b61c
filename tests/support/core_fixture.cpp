#include "tests/support/core_fixture.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diag/log.h"

namespace tavrel {

void CoreFixture::SetUp() {
  const std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
  std::string dir = pattern;
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  tempDir_ = dir;
  logPath_ = TodaysLogPath();
  logStart_ = ReadTodaysLog().size();
}

void CoreFixture::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

std::string CoreFixture::ReadLog() const {
  const std::string log = ReadTodaysLog();
  if (TodaysLogPath() != logPath_) return log;
  return logStart_ < log.size() ? log.substr(logStart_) : std::string();
}

std::string TodaysLogPath() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return LogDirectory + LogFileName(local);
}

std::string ReadTodaysLog() {
  std::ifstream in(TodaysLogPath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tavrel
