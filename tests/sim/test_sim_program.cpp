#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "protocol/exchange.h"
#include "tests/sim/serial_end.h"
#include "tests/sim/sim_test_util.h"
#include "tests/support/core_fixture.h"

extern char** environ;

namespace {

// tavrel-sim run as a child, with pipes on its input, output and error output.
class SimProgram {
 public:
  explicit SimProgram(std::vector<std::string> args) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    args.insert(args.begin(), TAVREL_SIM_PROGRAM);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TAVREL_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
  }
  ~SimProgram() {
    CloseInput();
    if (pid_ > 0 && Wait(2000) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
    close(errors_);
  }

  bool Running() const { return pid_ > 0; }
  void Send(const std::string& line) {
    [[maybe_unused]] const ssize_t n = write(input_, line.data(), line.size());
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  std::string ReadLine(int timeoutMs) { return ReadUntil(output_, "\n", timeoutMs); }
  std::string ReadErrors(const std::string& until, int timeoutMs) { return ReadUntil(errors_, until, timeoutMs); }
  // The exit status, or -1 when it has not ended within the time.
  int Wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  void Signal(int number) { kill(pid_, number); }

 private:
  static std::string ReadUntil(int fd, const std::string& until, int timeoutMs) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) break;
      text += c;
    }
    return text;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, errors_ = -1;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += b;
  }
  return text;
}

bool IsReply(const std::vector<uint8_t>& got) {
  Reply reply;
  return ParseReplyFrame(got, reply);
}

TEST(SimProgram, ServesTheReaderAndTakesCommandsOnItsInput) {
  SimProgram program({});
  ASSERT_TRUE(program.Running());
  std::string path = program.ReadLine(3000);
  ASSERT_FALSE(path.empty());
  path.pop_back();
  SerialEnd port(path);
  ASSERT_TRUE(port.IsOpen()) << path;

  Reply reply;
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  ASSERT_TRUE(ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply));
  EXPECT_EQ(reply.Length, kVersionReplyLength);

  program.Send("swipe %B1^A?| ;2=3? |!\n");
  const std::vector<uint8_t> expected = Bytes("%%B1^A??\r\n; ;2=3? ?\r\n+?\r\n");
  EXPECT_EQ(port.ReadCount(expected.size(), 1000), expected);

  program.Send("record\n");
  EXPECT_EQ(program.ReadLine(1000), Hex(RecordBytes(DefaultWorkParam())) + "\n");

  program.Send("bogus words\n");
  EXPECT_NE(program.ReadErrors("\n", 1000).find("bogus"), std::string::npos);

  program.Send("fault status 9\n");
  program.Send("record\n");  // answered after the fault is set
  program.ReadLine(1000);
  ASSERT_TRUE(port.Write(Command(CMD_READ_WORKPARAM)));
  ASSERT_TRUE(ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply));
  EXPECT_EQ(reply.Status, 9);

  program.CloseInput();
  EXPECT_EQ(program.Wait(2000), 0);
}

TEST(SimProgram, EndsOnASignal) {
  SimProgram program({"--wire-time"});
  ASSERT_FALSE(program.ReadLine(3000).empty());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(2000), 0);
}

// Where the link points: empty while there is none. Waits up to a second for
// it to differ from `unlike`, as the program carries out its input a moment later.
std::string LinkTargetOtherThan(const std::string& link, const std::string& unlike) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::string target;
  do {
    char text[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), text, sizeof text);
    target = length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
    if (target != unlike) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return target;
}

class SimProgramLink : public CoreFixture {};

TEST_F(SimProgramLink, UnplugAndReplugMoveTheLinkToANewSerialEnd) {
  const std::string link = TempPath("q350");
  SimProgram program({"--link", link});
  std::string first = program.ReadLine(3000);
  ASSERT_FALSE(first.empty());
  first.pop_back();
  EXPECT_EQ(LinkTargetOtherThan(link, ""), first);
  SerialEnd port(link);
  ASSERT_TRUE(port.IsOpen());

  program.Send("unplug\n");
  bool hungUp = false;
  port.ReadCount(1, 1000, &hungUp);
  EXPECT_TRUE(hungUp);
  EXPECT_EQ(LinkTargetOtherThan(link, first), "");

  program.Send("replug\n");
  std::string second = program.ReadLine(1000);
  ASSERT_FALSE(second.empty());
  second.pop_back();
  EXPECT_NE(second, first) << "the old end is still held open";
  EXPECT_EQ(LinkTargetOtherThan(link, ""), second);
  SerialEnd again(link);
  Reply reply;
  ASSERT_TRUE(again.Write(Command(CMD_GET_VERSION)));
  EXPECT_TRUE(ParseReplyFrame(again.ReadUntil(IsReply, 1000), reply));

  program.CloseInput();
  EXPECT_EQ(program.Wait(2000), 0);
  struct stat info {};
  EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link goes when the program ends";
}

TEST(SimProgram, HelpAndUnknownOptions) {
  SimProgram help({"--help"});
  EXPECT_NE(help.ReadLine(2000).find("Usage"), std::string::npos);
  EXPECT_EQ(help.Wait(2000), 0);

  SimProgram wrong({"--nonsense"});
  EXPECT_NE(wrong.ReadErrors("\n", 2000).find("--nonsense"), std::string::npos);
  EXPECT_EQ(wrong.Wait(2000), 2);

  SimProgram noPath({"--link"});
  EXPECT_NE(noPath.ReadErrors("\n", 2000).find("--link needs a path"), std::string::npos);
  EXPECT_EQ(noPath.Wait(2000), 2);
}

}  // namespace
