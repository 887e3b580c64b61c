// One fixture for every core test: a temporary folder of the test's own, and
// the log as far as the test wrote it. The log's folder is the program's (see
// test_log_folder.h); the fixture changes nothing program-wide.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tavrel {

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything the log received since the test began (the whole of today's
  // file when the test has pointed the log at another folder).
  std::string ReadLog() const;
  // A path inside this test's own temporary folder.
  std::string TempPath(const std::string& name) const { return tempDir_ + "/" + name; }

  std::string tempDir_;

 private:
  std::string logPath_;
  size_t logStart_ = 0;
};

// The path of today's log file in LogDirectory.
std::string TodaysLogPath();
// Everything the log in LogDirectory received so far today.
std::string ReadTodaysLog();

// Marks where the log stands, so that what came after can be read alone.
class LogMark {
 public:
  LogMark() : start_(ReadTodaysLog().size()) {}
  std::string Since() const {
    const std::string log = ReadTodaysLog();
    return start_ < log.size() ? log.substr(start_) : std::string();
  }

 private:
  size_t start_;
};

}  // namespace tavrel
