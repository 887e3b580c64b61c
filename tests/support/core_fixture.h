// One fixture for every core test: a temporary folder of the test's own, and
// a log of its own that the test hands to whatever it runs (see test_log.h).
// The fixture changes nothing program-wide.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_log.h"

namespace tavrel {

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test's log, and everything it received.
  const DiagnosticLog& Log() const { return testLog_.Log(); }
  std::string ReadLog() const { return testLog_.Text(); }
  // A path inside this test's own temporary folder.
  std::string TempPath(const std::string& name) const { return tempDir_ + "/" + name; }

  std::string tempDir_;
  TestLog testLog_;
};

}  // namespace tavrel
