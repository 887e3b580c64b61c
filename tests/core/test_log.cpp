#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "diag/log.h"
#include "tests/support/core_fixture.h"

namespace {

class LogTest : public CoreFixture {};

// The log's text with every "[HH:MM:SS:mmm]" time stamp replaced by "[T]".
std::string WithoutTimes(const std::string& text) {
  static const std::regex stamp(R"(\[\d\d:\d\d:\d\d:\d\d\d\])");
  return std::regex_replace(text, stamp, "[T]");
}

TEST_F(LogTest, TimeAndDatePrintWithLeadingZeros) {
  std::tm moment{};
  moment.tm_year = 2026 - 1900;
  moment.tm_mon = 0;
  moment.tm_mday = 5;
  moment.tm_hour = 9;
  moment.tm_min = 5;
  moment.tm_sec = 3;
  EXPECT_EQ(FormatLogTime(moment, 7), "09:05:03:007");
  EXPECT_EQ(FormatLogTime(moment, 123), "09:05:03:123");
  EXPECT_EQ(FormatLogDate(moment), "2026-01-05");
  EXPECT_EQ(LogFileName(moment), "DebugLog[2026-01-05].log");
}

TEST_F(LogTest, EntriesAppendToTheDaysFile) {
  LogPrint("first %d\n", 1);
  LogPrint("second %s\n", "entry");
  EXPECT_EQ(WithoutTimes(ReadLog()), "[T]first 1\n[T]second entry\n");
}

TEST_F(LogTest, AMultiLineMessageCarriesOneTimeStamp) {
  LogPrint("Find a Port Device: PortName = %s\n  PortDesc = %s\n", "ttyS0", "Serial");
  EXPECT_EQ(WithoutTimes(ReadLog()), "[T]Find a Port Device: PortName = ttyS0\n  PortDesc = Serial\n");
}

TEST_F(LogTest, HexDumpsHaveRowsOfSixteenWithOffsets) {
  std::vector<uint8_t> bytes(17);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i);
  const uint8_t version[] = {0x02, 0x00, 0x01, 0xF1, 0xF0, 0x03};

  LogHexDump(version, sizeof version, 5, "Send %d Byte", 6);
  LogHexDump(bytes.data(), 16, 5, "Sixteen");
  LogHexDump(bytes.data(), 17, 2, "Seventeen");
  LogHexDump(nullptr, 0, 5, "Nothing %s", "here");

  EXPECT_EQ(WithoutTimes(ReadLog()),
            "[T]Send 6 Byte\n"
            "     [0000H]02 00 01 F1 F0 03 \n"
            "[T]Sixteen\n"
            "     [0000H]F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
            "[T]Seventeen\n"
            "  [0000H]F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
            "  [0010H]00 \n"
            "[T]Nothing here\n");
}

TEST_F(LogTest, WithoutALogDirectoryEntriesGoToTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tempDir_);
  LogDirectory.clear();
  LogPrint("relative\n");
  std::filesystem::current_path(previous);
  LogDirectory = tempDir_ + "/";
  EXPECT_EQ(WithoutTimes(ReadLog()), "[T]relative\n");
}

TEST_F(LogTest, AnUnwritableFolderLosesEntriesSilently) {
  LogDirectory = tempDir_ + "/missing/folder/";
  LogPrint("lost\n");
  const uint8_t byte = 1;
  LogHexDump(&byte, 1, 5, "lost too");
  EXPECT_FALSE(std::filesystem::exists(tempDir_ + "/missing"));
}

TEST_F(LogTest, TheLogFolderIsBesideTheExecutableOrInTheUserStateFolder) {
  const std::string exeDir = TempPath("bin");
  std::filesystem::create_directory(exeDir);
  EXPECT_EQ(ChooseLogDirectory(exeDir + "/tavrel", nullptr, nullptr), exeDir + "/Log/");
  EXPECT_TRUE(std::filesystem::is_directory(exeDir + "/Log"));

  // A folder that cannot be created (even for root): /proc takes no new folders.
  const std::string state = TempPath("state");
  EXPECT_EQ(ChooseLogDirectory("/proc/tavrel", state.c_str(), nullptr), state + "/tavrel/Log/");
  EXPECT_TRUE(std::filesystem::is_directory(state + "/tavrel/Log"));

  // An installed program keeps its log in the state folder even where it could write.
  const std::string prefix = TempPath("usr");
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/share/applications");
  std::ofstream(prefix + "/share/applications/tavrel.desktop") << "[Desktop Entry]\n";
  EXPECT_EQ(ChooseLogDirectory(prefix + "/bin/tavrel", state.c_str(), nullptr), state + "/tavrel/Log/");
  EXPECT_FALSE(std::filesystem::exists(prefix + "/bin/Log"));

  const std::string home = TempPath("home");
  EXPECT_EQ(ChooseLogDirectory("/proc/tavrel", nullptr, home.c_str()), home + "/.local/state/tavrel/Log/");
}

TEST_F(LogTest, SetUpLogsThePathOnce) {
  SetUpLogDirectory();
  ASSERT_FALSE(LogDirectory.empty());
  EXPECT_EQ(LogDirectory.back(), '/');
  EXPECT_NE(ReadLog().find("The path of  app is [" + LogDirectory + "]\n"), std::string::npos);
  std::filesystem::remove_all(LogDirectory);
}

}  // namespace
