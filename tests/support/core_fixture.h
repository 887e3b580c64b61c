// One fixture for every core test: it gives each test a fresh log folder, the
// one program-wide setting (the log is shared by every connection).
#pragma once

#include <gtest/gtest.h>

#include <string>

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything the log received so far today.
  std::string ReadLog() const;
  // A path inside this test's own temporary folder.
  std::string TempPath(const std::string& name) const { return tempDir_ + "/" + name; }

  std::string tempDir_;
};


// Everything the log in LogDirectory received so far today.
std::string ReadTodaysLog();
