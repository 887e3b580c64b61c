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
#include "tests/support/sim_program.h"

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

TEST(SimProgram, HelpAndUnknownOptions) {
  SimProgram help(TAVREL_SIM_PROGRAM, {"--help"});
  EXPECT_NE(help.ReadLine(2000).find("Usage"), std::string::npos);
  EXPECT_EQ(help.Wait(2000), 0);

  SimProgram wrong(TAVREL_SIM_PROGRAM, {"--nonsense"});
  EXPECT_NE(wrong.ReadErrors("\n", 2000).find("--nonsense"), std::string::npos);
  EXPECT_EQ(wrong.Wait(2000), 2);

  SimProgram noPath(TAVREL_SIM_PROGRAM, {"--link"});
  EXPECT_NE(noPath.ReadErrors("\n", 2000).find("--link needs a path"), std::string::npos);
  EXPECT_EQ(noPath.Wait(2000), 2);
}

}  // namespace
