#include "tests/support/core_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diag/log.h"

void CoreFixture::SetUp() {
  char pattern[] = "/tmp/tavrel-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  ASSERT_NE(dir, nullptr);
  tempDir_ = dir;
  LogDirectory = tempDir_ + "/";
}

void CoreFixture::TearDown() {
  LogDirectory.clear();
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

std::string CoreFixture::ReadLog() const { return ReadTodaysLog(); }

std::string ReadTodaysLog() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ifstream in(LogDirectory + LogFileName(local), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
