// The tavrelctl program and the signals that end it: it gives its port back,
// never cuts an exchange short, and says what it was doing when stopped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

// The tavrelctl `program` run as a child on the standard streams that
// `actions` set up, with SIGPIPE at its default action as a shell starts it;
// -1 when it cannot start.
pid_t Spawn(const std::string& program, std::vector<std::string> args, const posix_spawn_file_actions_t& actions) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// The tavrelctl `program` run as a child, its output and error output written
// to files (or thrown away), its standard input inherited, closed ("") or read
// from the file at `input`; -1 when it cannot start.
pid_t StartTavrelctl(const std::string& program, std::vector<std::string> args, const std::string& out = "/dev/null",
                     const std::string& err = "/dev/null", std::optional<std::string> input = std::nullopt) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input && input->empty()) posix_spawn_file_actions_addclose(&actions, 0);
  if (input && !input->empty()) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(program, std::move(args), actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The same with standard input and output on descriptors of the test's (the
// ends of pipes), which the child holds as well.
pid_t StartTavrelctlOn(const std::string& program, std::vector<std::string> args, int in, int out,
                       const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(program, std::move(args), actions);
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
  // A settings file that sets the suffix alone, for apply and provision.
  std::string SuffixSettings() const {
    const std::string path = TempPath("suffix.json");
    std::ofstream(path) << R"({"Suffix": "\\x0D"})";
    return path;
  }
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
  const std::string patch = SuffixSettings();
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

// A pipe whose ends are closed as they go out of scope.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  // The next line, or what came of it within five seconds.
  std::string ReadLine() {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char c = 0;
    while (c != '\n' && std::chrono::steady_clock::now() < end) {
      pollfd wait{read, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) continue;
      if (::read(read, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
};

constexpr const char* kOutputLost = "tavrelctl: cannot write standard output: Broken pipe\n";

// A reader of standard output that has gone (`tavrelctl ... | head -1`, a tee
// ended first by Ctrl-C) ends no run by SIGPIPE: what is under way is
// finished, the report file keeps its line, and the run says that its output
// could not be written, with exit status 1 (2 for diff). monitor and
// provision, which run until stopped, end once the output's reader is gone,
// without waiting for a swipe or a reader to write to it.
TEST_F(CtlProgram, OutputWhoseReaderHasGone) {
  const std::string record = WriteRecord("default.cfg", DefaultWorkParam());
  const std::string changed = WriteRecord("changed.cfg", EveryFieldChanged());
  const std::string settings = SuffixSettings();
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "PORT" stands for the serial reader's port
    size_t linesTaken;              // the output's reader ends after these lines
    bool underWay;                  // ... or once the serial reader has been sent a command
    int status;
    std::string report = {};  // the report file, which is to hold one PASS line
  };
  const Case cases[] = {
      {"version", {"version", "--simulate"}, 0, false, 1},
      {"diff", {"diff", record, changed}, 0, false, 2},
      {"monitor after a swipe", {"monitor", "--simulate"}, 1, false, 1},
      {"monitor of an idle reader", {"monitor", "--port", "PORT"}, 0, false, 1},
      {"provision with a reader under way",
       {"provision", settings, "--port", "PORT", "--report", TempPath("station.jsonl")},
       0,
       true,
       1,
       TempPath("station.jsonl")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyReader reader;
    ASSERT_TRUE(reader.Start());
    // Each reply late, yet within the time the command waits for it.
    reader.SetFaults(Made<ReaderFaults>([](auto& f) { f.replyDelayMs = 100; }));
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("PORT"), reader.SlavePath());
    Pipe input, output;  // the input stays open: monitor --simulate does not end at its end
    ASSERT_TRUE(input.read >= 0 && output.read >= 0);
    const std::string err = TempPath("err");
    const pid_t program = StartTavrelctlOn(Program(), args, input.read, output.write, err);
    ASSERT_GT(program, 0);
    output.CloseWrite();
    ASSERT_EQ(write(input.write, "\n", 1), 1);  // swipes the simulated reader
    for (size_t i = 0; i < c.linesTaken; ++i) EXPECT_TRUE(output.ReadLine().ends_with("\n")) << i;
    if (c.underWay) {
      ASSERT_TRUE(ReceivedOnceItHas(reader, 1));
    }
    output.CloseRead();

    const std::optional<int> status = EndOf(program);
    ASSERT_TRUE(status) << "still running once its output's reader had gone";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status;
    const std::string said = FileText(err);
    EXPECT_TRUE(said.ends_with(kOutputLost)) << said;
    EXPECT_EQ(Occurrences(said, kOutputLost), 1u) << said;
    if (!c.report.empty()) {
      const std::vector<std::string> lines = Lines(FileText(c.report));
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(R"("result":"PASS")"), std::string::npos) << lines[0];
      EXPECT_EQ(reader.Record().SuffixLength, 1) << "the reader was set up to its end";
    }
  }
}

// A standard output that takes nothing for now (a full pipe, a pager held)
// keeps no reader out of the report: its line is in the file before the
// station writes the result line that waits for the output.
TEST_F(CtlProgram, ProvisionReportsAReaderBeforeItsResultLine) {
  PtyReader reader;
  ASSERT_TRUE(reader.Start());
  const std::string settings = SuffixSettings();
  const std::string report = TempPath("station.jsonl");
  Pipe input, output;
  ASSERT_TRUE(input.read >= 0 && output.read >= 0);
  const int flags = fcntl(output.write, F_GETFL);
  ASSERT_EQ(fcntl(output.write, F_SETFL, flags | O_NONBLOCK), 0);
  const std::string filler(4096, 'x');
  while (write(output.write, filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(fcntl(output.write, F_SETFL, flags), 0);

  const pid_t program = StartTavrelctlOn(
      Program(), {"provision", settings, "--port", reader.SlavePath(), "--report", report}, input.read,
      output.write, TempPath("err"));
  ASSERT_GT(program, 0);
  std::string line;
  for (int i = 0; i < 1000 && line.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    line = FileText(report);
  }
  EXPECT_NE(line.find(R"("result":"PASS")"), std::string::npos) << line;
  EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the result line waits for the output";
  output.CloseRead();  // its write fails now, and the station ends
  const std::optional<int> status = EndOf(program);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_TRUE(FileText(TempPath("err")).ends_with(kOutputLost));
}

}  // namespace

}  // namespace tavrel
