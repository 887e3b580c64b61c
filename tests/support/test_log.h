// A diagnostic log of a test's own, in a temporary folder made with it and
// removed with it: no test writes a log beside the program or into the
// current folder, and none reads another's entries. Whatever the test runs is
// handed Log().
#pragma once

#include <cstddef>
#include <string>

#include "diag/log.h"

namespace tavrel {

class TestLog {
 public:
  TestLog();
  ~TestLog();
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  const DiagnosticLog& Log() const { return log_; }
  // The log's folder, ending with '/'.
  const std::string& Folder() const { return folder_; }
  // Everything the log holds so far, its days in order.
  std::string Text() const;

 private:
  std::string folder_;
  DiagnosticLog log_;
};

// Marks where a log stands, so that what came after can be read alone.
class LogMark {
 public:
  explicit LogMark(const TestLog& log) : log_(&log), start_(log.Text().size()) {}
  std::string Since() const;

 private:
  const TestLog* log_;
  size_t start_;
};

}  // namespace tavrel
