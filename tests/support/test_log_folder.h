// Where a test program's log goes: a temporary folder of the program's own,
// made when the program starts and removed when it ends, so that no test
// writes a log beside the program or into the current folder and no fixture
// needs to point the log anywhere. The programs' mains make one.
#pragma once

#include <string>

#include "diag/log.h"

namespace tavrel {

class TestLogFolder {
 public:
  TestLogFolder();
  ~TestLogFolder();
  TestLogFolder(const TestLogFolder&) = delete;
  TestLogFolder& operator=(const TestLogFolder&) = delete;

 private:
  std::string folder_;
};

// Points the log at `folder` for as long as it lives, then back where it was:
// for the tests of the log folder itself.
class ScopedLogFolder {
 public:
  explicit ScopedLogFolder(std::string folder) : previous_(LogDirectory) { LogDirectory = std::move(folder); }
  ~ScopedLogFolder() { LogDirectory = previous_; }
  ScopedLogFolder(const ScopedLogFolder&) = delete;
  ScopedLogFolder& operator=(const ScopedLogFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace tavrel
