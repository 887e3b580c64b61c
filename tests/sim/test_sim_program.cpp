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
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/exchange.h"
#include "sim/pty_reader.h"
#include "sim/sim_console.h"
#include "tests/sim/serial_end.h"
#include "tests/sim/sim_test_util.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sim_program.h"

namespace tavrel {

namespace {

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
  SimProgram program(TAVREL_SIM_PROGRAM, {});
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
  SimProgram program(TAVREL_SIM_PROGRAM, {"--wire-time"});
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
  SimProgram program(TAVREL_SIM_PROGRAM, {"--link", link});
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

// Started with its output and error output closed, the program writes its
// lines nowhere: not into whatever it opened in their place, such as the
// pseudo terminal, whose serial end would take them for the reader's bytes.
TEST_F(SimProgramLink, ClosedOutputsTakeNoLineToTheSerialEnd) {
  const std::string link = TempPath("q350");
  SimProgram program(TAVREL_SIM_PROGRAM, {"--link", link}, {1, 2});
  ASSERT_TRUE(program.Running());
  ASSERT_NE(LinkTargetOtherThan(link, ""), "");
  SerialEnd port(link);
  ASSERT_TRUE(port.IsOpen());
  // An error line, the help and the record, then one byte the reader sends.
  program.Send("bogus words\nhelp\nrecord\nraw 41\n");
  EXPECT_EQ(port.ReadCount(1, 2000), Bytes("A"));
  EXPECT_EQ(port.ReadCount(1, 200), Bytes("")) << "nothing more comes";
  program.CloseInput();
  EXPECT_EQ(program.Wait(2000), 0);
}

// "fault vanish N" takes the next answer only: the reader plugged in again
// answers whole.
TEST(SimProgram, AVanishFaultTakesTheNextAnswerOnly) {
  SimProgram program(TAVREL_SIM_PROGRAM, {});
  std::string path = program.ReadLine(3000);
  ASSERT_FALSE(path.empty());
  path.pop_back();
  {
    SerialEnd port(path);
    program.Send("fault vanish 5\nrecord\n");
    program.ReadLine(1000);  // the fault is set once the record is printed
    ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
    bool hungUp = false;
    EXPECT_EQ(port.ReadCount(100, 1000, &hungUp).size(), 5u);
    EXPECT_TRUE(hungUp);
  }
  program.Send("replug\n");
  std::string again = program.ReadLine(1000);
  ASSERT_FALSE(again.empty());
  again.pop_back();
  SerialEnd port(again);
  ASSERT_TRUE(port.Write(Command(CMD_GET_VERSION)));
  Reply reply;
  EXPECT_TRUE(ParseReplyFrame(port.ReadUntil(IsReply, 1000), reply));
  program.CloseInput();
  EXPECT_EQ(program.Wait(2000), 0);
}

// The help's example of a swipe sends what the help says it sends.
TEST(SimProgram, TheSwipeExampleOfTheHelpHolds) {
  std::string help;
  for (const char c : std::string(kConsoleHelp)) {
    if (c == ' ' || c == '\n') {
      if (!help.empty() && help.back() != ' ') help += ' ';
    } else {
      help += c;
    }
  }
  std::smatch example;
  ASSERT_TRUE(std::regex_search(help, example, std::regex(R"(\(swipe (\S+) sends (\S+) and (\S+)\))")))
      << "the help of swipe shows an example";

  PtyReader reader;
  ASSERT_TRUE(reader.Start());
  SerialEnd port(reader.SlavePath());
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_TRUE(RunConsoleLine("swipe " + example[1].str() + "\n", reader, out, err));
  EXPECT_EQ(err.str(), "");
  const std::vector<uint8_t> expected = Bytes(example[2].str() + "\r\n" + example[3].str() + "\r\n");
  EXPECT_EQ(port.ReadCount(expected.size(), 1000), expected);
}

TEST(SimProgram, HelpAndUnknownOptions) {
  SimProgram help(TAVREL_SIM_PROGRAM, {"--help"});
  EXPECT_NE(help.ReadLine(2000).find("Usage"), std::string::npos);
  EXPECT_EQ(help.Wait(2000), 0);

  SimProgram wrong(TAVREL_SIM_PROGRAM, {"--nonsense"});
  EXPECT_NE(wrong.ReadErrors("\n", 2000).find("--nonsense"), std::string::npos);
  EXPECT_EQ(wrong.Wait(2000), 2);

  // What it quotes reaches the terminal escaped, not as control bytes.
  SimProgram control(TAVREL_SIM_PROGRAM, {"--b\x1b[31mad\xc3\xa9"});
  EXPECT_EQ(control.ReadErrors("\n", 2000), "tavrel-sim: unknown option --b\\x1B[31mad\\xC3\\xA9\n");
  EXPECT_EQ(control.Wait(2000), 2);

  SimProgram noPath(TAVREL_SIM_PROGRAM, {"--link"});
  EXPECT_NE(noPath.ReadErrors("\n", 2000).find("--link needs a path"), std::string::npos);
  EXPECT_EQ(noPath.Wait(2000), 2);
}

}  // namespace

}  // namespace tavrel
