// One fixture for every core test: it gives each test a fresh log folder and
// puts the program-wide state (the window's record, the file write hook) back
// to how the program starts, before and after the test.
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

// Resets the program-wide state; used by the fixture and by tests of other kinds.
void ResetProgramState();

// Everything the log in LogDirectory received so far today.
std::string ReadTodaysLog();
