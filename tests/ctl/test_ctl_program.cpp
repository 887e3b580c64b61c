// The tavrelctl program gives its port back when a signal ends it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "sim/pty_reader.h"
#include "tests/support/core_fixture.h"

extern char** environ;

namespace {

// The program runs as a copy in the test's folder, where it keeps its log
// (beside itself, as a program that is not installed does).
class CtlProgram : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    std::filesystem::copy_file(TAVRELCTL_PROGRAM, TempPath("tavrelctl"));
  }

  // tavrelctl run as a child with its output thrown away; -1 when it cannot start.
  pid_t StartTavrelctl(std::vector<std::string> args) {
    const std::string program = TempPath("tavrelctl");
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Today's log of the program's copy.
  std::string ProgramLog() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ifstream in(TempPath("Log/" + LogFileName(local)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs the program to its end: its exit status, -1 when it did not end well.
  int RunToEnd(std::vector<std::string> args) {
    const pid_t pid = StartTavrelctl(std::move(args));
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

// Whether the terminal is in exclusive mode, once it is `wanted` or after
// about five seconds.
int ExclusiveModeOnceItIs(int fd, int wanted) {
  int exclusive = -1;
  for (int i = 0; i < 1000; ++i) {
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive == wanted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exclusive;
}

// Tab completion lists the ports at every Tab after --port: listing them
// leaves the log as it was, where another command writes to it.
TEST_F(CtlProgram, ListingPortsLeavesNoLog) {
  EXPECT_EQ(RunToEnd({"ports"}), 0);
  EXPECT_EQ(ProgramLog(), "");
  EXPECT_EQ(RunToEnd({"show", "/nonexistent.cfg"}), 1);
  EXPECT_NE(ProgramLog().find("]tavrelctl show /nonexistent.cfg\n"), std::string::npos) << ProgramLog();
}

TEST_F(CtlProgram, EndingSignalsGiveThePortBack) {
  struct Case {
    int signal;
    bool endsBySignal;  // Ctrl-C ends monitor the ordinary way
  };
  const Case cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGINT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    PtyReader reader;
    ASSERT_TRUE(reader.Start());
    const int watcher = open(reader.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    const pid_t program = StartTavrelctl({"monitor", "--port", reader.SlavePath()});
    ASSERT_GT(program, 0);
    ASSERT_EQ(ExclusiveModeOnceItIs(watcher, 1), 1) << "monitor holds the port";

    kill(program, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == c.signal, c.endsBySignal) << status;
    int exclusive = -1;
    ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(watcher);
  }
}

}  // namespace
