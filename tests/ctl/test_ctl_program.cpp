// The tavrelctl program and the signals that end it: it gives its port back,
// never cuts an exchange short, and says what it was doing when stopped.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "link/serial_port.h"
#include "protocol/exchange.h"
#include "sim/pty_reader.h"
#include "tests/ctl/ctl_test.h"
#include "tests/support/program_link.h"

extern char** environ;

namespace tavrel {


namespace {

// The tavrelctl `program` run as a child, its output and error output written
// to files (or thrown away), its standard input inherited, closed ("") or read
// from the file at `input`; -1 when it cannot start.
pid_t StartTavrelctl(const std::string& program, std::vector<std::string> args, const std::string& out = "/dev/null",
                     const std::string& err = "/dev/null", std::optional<std::string> input = std::nullopt) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input && input->empty()) posix_spawn_file_actions_addclose(&actions, 0);
  if (input && !input->empty()) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child's wait status once it has ended; nullopt when it has not ended
// within five seconds (it is then killed).
std::optional<int> EndOf(pid_t child) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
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

// Whether the reader has received `frames` command frames, once it has or
// after about five seconds.
bool ReceivedOnceItHas(PtyReader& reader, size_t frames) {
  for (int i = 0; i < 1000 && reader.ReceivedFrameCount() < frames; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return reader.ReceivedFrameCount() >= frames;
}

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The program runs from the test's folder, where it keeps its log (beside
// itself, as a program that is not installed does), so that the test writes
// nothing outside its folder.
class CtlProgram : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    ASSERT_EQ(ProgramIn(TempPath(""), TAVRELCTL_PROGRAM), Program());
  }
  std::string Program() const { return TempPath("tavrelctl"); }
  // Today's log of the program in the test's folder.
  std::string ProgramLog() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FileText(TempPath("Log/" + LogFileName(local)));
  }
};

// Tab completion lists the ports at every Tab after --port: listing them
// leaves the log as it was, where every other command writes to it, one
// whose option's value is "ports" too.
TEST_F(CtlProgram, ListingPortsLeavesNoLog) {
  struct Case {
    std::vector<std::string> args;
    bool logs;
  };
  const Case cases[] = {
      {{"ports"}, false},
      {{"--simulate", "ports"}, false},
      {{"ports", "--help"}, false},
      {{"--", "ports"}, false},
      {{"show", "/nonexistent.cfg"}, true},
      {{"--port", "ports", "version"}, true},
      {{"--report", "ports", "provision", "/nonexistent.json"}, true},
      {{"-o", "ports", "read", "--port", "/nonexistent"}, true},
      {{"show", "ports"}, true},
  };
  for (const Case& c : cases) {
    std::string line = "tavrelctl";
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    const size_t before = ProgramLog().size();
    const pid_t program = StartTavrelctl(Program(), c.args);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(EndOf(program));
    const std::string added = ProgramLog().substr(before);
    if (c.logs) {
      EXPECT_NE(added.find("]" + line + "\n"), std::string::npos) << added;
    } else {
      EXPECT_EQ(added, "");
    }
  }
}

TEST_F(CtlProgram, EndingSignalsGiveThePortBackAndShowTheStatistics) {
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
    const std::string out = TempPath("out");
    const pid_t program = StartTavrelctl(Program(), {"monitor", "--stats", "--port", reader.SlavePath()}, out);
    ASSERT_GT(program, 0);
    ASSERT_EQ(ExclusiveModeOnceItIs(watcher, 1), 1) << "monitor holds the port";

    kill(program, c.signal);
    const std::optional<int> status = EndOf(program);
    ASSERT_TRUE(status);
    EXPECT_EQ(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal, c.endsBySignal) << *status;
    if (!c.endsBySignal) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    EXPECT_EQ(FileText(out), reader.SlavePath() + ": No swipes counted\n");
    int exclusive = -1;
    ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(watcher);
  }
}

// A signal while write waits for the reader's answer: the answer is taken,
// nothing more is sent, and the run says it was interrupted, with exit status
// 130 for Ctrl-C; SIGTERM ends the program by that signal.
TEST_F(CtlProgram, ASignalDuringWriteLetsTheExchangeFinish) {
  const WorkParam written = EveryFieldChanged();
  const std::string file = WriteRecord("written.cfg", written);
  struct Case {
    int signal;
    bool endsBySignal;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    PtyReader reader;
    ASSERT_TRUE(reader.Start());
    reader.SetFaults(Made<ReaderFaults>([](auto& f) { f.replyDelayMs = 600; }));
    const std::string out = TempPath("out");
    const std::string err = TempPath("err");
    const pid_t program = StartTavrelctl(Program(), {"write", file, "--force", "--port", reader.SlavePath()}, out, err);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(ReceivedOnceItHas(reader, 1));

    kill(program, c.signal);
    const std::optional<int> status = EndOf(program);
    ASSERT_TRUE(status);
    if (c.endsBySignal) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 130) << *status;
    }
    EXPECT_EQ(FileText(out), "");
    EXPECT_EQ(FileText(err), reader.SlavePath() + ": interrupted: the record was written but not verified\n" +
                                 "tavrelctl: interrupted by " + (c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                 ": no exchange was cut short, and no further one was begun\n");
    EXPECT_EQ(reader.ReceivedFrameCount(), 1u);
    EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(written));
    EXPECT_TRUE(reader.WaitIdle(1000));
    EXPECT_TRUE(SerialPort::Open(reader.SlavePath()).Opened()) << "the port was given back";
  }
}

// monitor --simulate swipes on Enter; at the end of its input it shows the
// swipes asked for and ends, as Ctrl-C ends it.
TEST_F(CtlProgram, MonitorSimulateEndsAtTheEndOfItsInput) {
  const std::string twoEnters = TempPath("enters");
  {
    std::ofstream file(twoEnters);
    file << "\n\n";
  }
  struct Case {
    const char* name;
    std::string input;  // "": closed
    size_t swipes;
  };
  const Case cases[] = {{"closed", "", 0}, {"empty", "/dev/null", 0}, {"two Enters", twoEnters, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("out");
    const pid_t program = StartTavrelctl(Program(), {"monitor", "--simulate", "--stats"}, out, "/dev/null", c.input);
    ASSERT_GT(program, 0);
    const std::optional<int> status = EndOf(program);
    ASSERT_TRUE(status) << "still running at the end of its input";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string shown = FileText(out);
    EXPECT_EQ(Occurrences(shown, " sim: %B"), c.swipes) << shown;
    const std::string statistics = c.swipes == 0 ? "sim: No swipes counted\n"
                                                 : "sim: Track 3: " + std::to_string(c.swipes) + " of " +
                                                       std::to_string(c.swipes) + " good\n";
    EXPECT_TRUE(shown.ends_with(statistics)) << shown;
  }
}

// Output that cannot be written (here to a full disk) is said once on
// standard error, and the run fails: 1, or 2 for diff, whose 1 says the files
// differ. A run that writes nothing to its output has nothing to lose.
TEST_F(CtlProgram, OutputThatCannotBeWrittenFailsTheRun) {
  const std::string record = WriteRecord("default.cfg", DefaultWorkParam());
  const std::string changed = WriteRecord("changed.cfg", EveryFieldChanged());
  const std::string patch = TempPath("patch.json");
  std::ofstream(patch) << R"({"Suffix": "\\x0D"})";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"help"}, 1},
      {{"show", record, "--json"}, 1},
      {{"read", "--simulate", "--json"}, 1},
      {{"apply", patch, "--simulate", "--json"}, 1},
      {{"monitor", "--simulate", "--stats"}, 1},  // ends at the end of its input
      {{"diff", record, record, "--json"}, 2},
      {{"diff", record, changed}, 2},
      {{"diff", record, record}, 0},  // the same: nothing to show
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const std::string err = TempPath("err");
    const pid_t program = StartTavrelctl(Program(), c.args, "/dev/full", err, "/dev/null");
    ASSERT_GT(program, 0);
    const std::optional<int> status = EndOf(program);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status;
    const std::string said = FileText(err);
    if (c.status == 0) {
      EXPECT_EQ(said, "");
    } else {
      const std::string failure = "tavrelctl: cannot write standard output: No space left on device\n";
      EXPECT_TRUE(said.ends_with(failure)) << said;
      EXPECT_EQ(Occurrences(said, failure), 1u) << said;
    }
  }
}

}  // namespace

}  // namespace tavrel
