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
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_reader.h"

extern char** environ;

namespace {

// tavrelctl run as a child with its output thrown away; -1 when it cannot start.
pid_t StartTavrelctl(std::vector<std::string> args) {
  args.insert(args.begin(), TAVRELCTL_PROGRAM);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, TAVRELCTL_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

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

TEST(CtlProgram, EndingSignalsGiveThePortBack) {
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
