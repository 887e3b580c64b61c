// What every device test shares: a testbed of its own, and tavrelctl run as a
// child inside it, from the test's folder, with a deadline.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/devices/child_process.h"
#include "tests/devices/testbed.h"
#include "tests/support/program_link.h"

namespace tavrel {

inline std::string TestbedFile(const std::string& name) { return std::string(TAVREL_TESTBEDS) + "/" + name; }

class DevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bed.Error(), "");
    char folder[] = "/tmp/tavrel-devices-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    files = folder;
    ctlProgram = ProgramIn(files, TAVRELCTL_PROGRAM);
    ASSERT_NE(ctlProgram, "");
  }
  void TearDown() override {
    if (!files.empty()) std::filesystem::remove_all(files);
  }
  void LoadTestbed(const std::string& name) { ASSERT_EQ(bed.Load(TestbedFile(name)), ""); }

  ChildResult Ctl(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    return RunChild(ctlProgram, args, options, kCtlDeadlineMs);
  }

  // Swipes (again and again, as an operator does until the program shows it)
  // until the child's output holds `text` `times` times; false when that takes
  // longer than the deadline.
  static bool SwipeUntilShown(ChildProcess& child, const std::function<void()>& swipe, const std::string& text,
                              size_t times = 1, int timeoutMs = 10000) {
    constexpr int kSwipeEveryMs = 300;
    for (int waited = 0; waited < timeoutMs; waited += kSwipeEveryMs) {
      swipe();
      if (child.WaitForOutput(text, kSwipeEveryMs, times)) return true;
    }
    return false;
  }

  static constexpr int kCtlDeadlineMs = 20000;
  DeviceTestbed bed;
  std::string files;  // a folder of the test's own for files
  std::string ctlProgram;  // tavrelctl, placed in that folder so that its log is kept there
};

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tavrel
