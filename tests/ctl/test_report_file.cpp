// The station's report file: a line that the file cannot take whole leaves
// nothing of itself behind, so the lines added after it stay whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "ctl/report_file.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

using ReportFileTest = CoreFixture;

std::string Contents(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

TEST_F(ReportFileTest, ALineCutShortBySizeLimitIsTakenOutAgain) {
  const std::string path = TempPath("station.jsonl");
  const std::string first = R"({"reader":"ttyUSB0","result":"PASS"})";
  const std::string longLine = R"({"reader":"ttyUSB1","result":"PASS","fields":{}})";
  {
    ReportFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_EQ(file.Append(first), std::nullopt);
  }
  // In a child, as the limit holds for a whole process: the file may grow by
  // ten bytes, so the second line is written in part and then refused.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = first.size() + 1 + 10;
    const rlimit fileSize{limit, limit};
    ReportFile file;
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || !file.Open(path)) _exit(2);
    _exit(file.Append(longLine) == std::optional<int>(EFBIG) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut line was not refused with EFBIG";
  EXPECT_EQ(Contents(path), first + "\n");

  ReportFile later;
  ASSERT_TRUE(later.Open(path));
  ASSERT_EQ(later.Append(longLine), std::nullopt);
  EXPECT_EQ(Contents(path), first + "\n" + longLine + "\n");
}

}  // namespace

}  // namespace tavrel
