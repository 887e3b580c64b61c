#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "diag/log.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

class LogTest : public CoreFixture {};

// The log's text with every "[HH:MM:SS:mmm]" time stamp replaced by "[T]".
std::string WithoutTimes(const std::string& text) {
  static const std::regex stamp(R"(\[\d\d:\d\d:\d\d:\d\d\d\])");
  return std::regex_replace(text, stamp, "[T]");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The name of today's file.
std::string TodaysFileName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return LogFileName(local);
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
  Log().Print("first %d\n", 1);
  Log().Print("second %s\n", "entry");
  EXPECT_EQ(WithoutTimes(ReadLog()), "[T]first 1\n[T]second entry\n");
  EXPECT_TRUE(std::filesystem::exists(testLog_.Folder() + TodaysFileName()));
}

// A new day's entries go to a file of their own, each stamped with its own
// time: the clock is set to just before and just after a local midnight in
// the middle of a month.
TEST_F(LogTest, ANewDayStartsANewFile) {
  std::tm midnight{};
  midnight.tm_year = 2027 - 1900;
  midnight.tm_mon = 2;
  midnight.tm_mday = 14;
  midnight.tm_isdst = -1;
  timespec now{mktime(&midnight) - 1, 900'000'000};
  const std::string folder = testLog_.Folder();
  const DiagnosticLog log(folder, [&now] { return now; });
  log.Print("late\n");
  now = {now.tv_sec + 1, 100'000'000};
  log.Print("early\n");
  EXPECT_EQ(FileText(folder + "DebugLog[2027-03-13].log"), "[23:59:59:900]late\n");
  EXPECT_EQ(FileText(folder + "DebugLog[2027-03-14].log"), "[00:00:00:100]early\n");

  // Entries gathered across a midnight go to their own days' files too.
  midnight.tm_mday = 15;
  midnight.tm_isdst = -1;
  now = {mktime(&midnight) - 1, 900'000'000};
  {
    const LogGather gather(log);
    log.Print("gathered late\n");
    now = {now.tv_sec + 1, 100'000'000};
    log.Print("gathered early\n");
  }
  EXPECT_EQ(FileText(folder + "DebugLog[2027-03-14].log"), "[00:00:00:100]early\n[23:59:59:900]gathered late\n");
  EXPECT_EQ(FileText(folder + "DebugLog[2027-03-15].log"), "[00:00:00:100]gathered early\n");
}

TEST_F(LogTest, AMultiLineMessageCarriesOneTimeStamp) {
  Log().Print("Find a Port Device: PortName = %s\n  PortDesc = %s\n", "ttyS0", "Serial");
  EXPECT_EQ(WithoutTimes(ReadLog()), "[T]Find a Port Device: PortName = ttyS0\n  PortDesc = Serial\n");
}

TEST_F(LogTest, HexDumpsHaveRowsOfSixteenWithOffsets) {
  std::vector<uint8_t> bytes(17);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i);
  const uint8_t version[] = {0x02, 0x00, 0x01, 0xF1, 0xF0, 0x03};

  Log().HexDump(version, sizeof version, 5, "Send %d Byte", 6);
  Log().HexDump(bytes.data(), 16, 5, "Sixteen");
  Log().HexDump(bytes.data(), 17, 2, "Seventeen");
  Log().HexDump(nullptr, 0, 5, "Nothing %s", "here");
  // The exchanges' dumps come out alike.
  Log().Dump(version, sizeof version, 5, "Send {} Byte", sizeof version);
  Log().Dump(bytes.data(), 17, 2, "Seventeen");
  Log().Dump(nullptr, 0, 0, "Nothing");

  EXPECT_EQ(WithoutTimes(ReadLog()),
            "[T]Send 6 Byte\n"
            "     [0000H]02 00 01 F1 F0 03 \n"
            "[T]Sixteen\n"
            "     [0000H]F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
            "[T]Seventeen\n"
            "  [0000H]F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
            "  [0010H]00 \n"
            "[T]Nothing here\n"
            "[T]Send 6 Byte\n"
            "     [0000H]02 00 01 F1 F0 03 \n"
            "[T]Seventeen\n"
            "  [0000H]F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
            "  [0010H]00 \n"
            "[T]Nothing\n");
}

TEST_F(LogTest, RowOffsetsPastFourDigitsGrowAsNeeded) {
  std::vector<uint8_t> bytes(0x10011, 0xAB);
  Log().HexDump(bytes.data(), bytes.size(), 0, "big");
  Log().Dump(bytes.data(), bytes.size(), 0, "big");
  const std::string log = ReadLog();
  const std::string rows = "\n[FFF0H]AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB \n"
                           "[10000H]AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB \n"
                           "[10010H]AB \n";
  const size_t first = log.find(rows);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(rows, first + rows.size()), std::string::npos) << "the exchanges' dump too";
}

TEST_F(LogTest, EntryTextsTakeTheirNumbersInDecimal) {
  struct Case {
    std::function<void()> entry;
    std::string text;
  };
  const Case cases[] = {
      {[&] { Log().Entry("dwBytesRead = {}\n", 58); }, "dwBytesRead = 58\n"},
      {[&] { Log().Entry("no fields\n"); }, "no fields\n"},
      {[&] { Log().Entry("{}{}\n", 0, -7); }, "0-7\n"},
      {[&] { Log().Entry("PacketSize = {},TotalPacket = {}\n", size_t{65}, size_t{0}); },
       "PacketSize = 65,TotalPacket = 0\n"},
      {[&] { Log().Entry("ReportID = {}\n", uint8_t{255}); }, "ReportID = 255\n"},
      {[&] { Log().Entry("{} {}\n", INT_MIN, LLONG_MIN); }, "-2147483648 -9223372036854775808\n"},
      {[&] { Log().Entry("[{}]", UINT64_MAX); }, "[18446744073709551615]"},
  };
  for (const Case& c : cases) {
    const size_t before = ReadLog().size();
    c.entry();
    EXPECT_EQ(WithoutTimes(ReadLog().substr(before)), "[T]" + c.text);
  }
}

TEST_F(LogTest, WithoutAFolderEntriesGoToTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tempDir_);
  DiagnosticLog("").Print("relative\n");
  std::filesystem::current_path(previous);
  EXPECT_EQ(WithoutTimes(FileText(TempPath(TodaysFileName()))), "[T]relative\n");
}

TEST_F(LogTest, ALogOfNoFolderWritesNothingAnywhere) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tempDir_);
  const DiagnosticLog nowhere;
  {
    const LogGather gathered(nowhere);
    nowhere.Print("lost\n");
    nowhere.Entry("lost {}\n", 1);
  }
  nowhere.HexDump(reinterpret_cast<const uint8_t*>("x"), 1, 5, "lost too");
  nowhere.WriteDue();
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(tempDir_));
  EXPECT_EQ(nowhere.Folder(), "");
}

TEST_F(LogTest, AnUnwritableFolderLosesEntriesSilently) {
  const DiagnosticLog missing(tempDir_ + "/missing/folder/");
  missing.Print("lost\n");
  const uint8_t byte = 1;
  missing.HexDump(&byte, 1, 5, "lost too");
  missing.Dump(&byte, 1, 5, "lost {}", 3);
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

// The permission bits of a path.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(LogTest, TheLogAndTheFoldersMadeForItAreTheUsersAlone) {
  const mode_t previous = umask(022);
  const std::string state = TempPath("state");
  const std::string existing = TempPath("existing");
  std::filesystem::create_directory(existing);
  chmod(existing.c_str(), 0750);
  const DiagnosticLog chosen(ChooseLogDirectory("/proc/tavrel", state.c_str(), nullptr));
  chosen.Print("card %s\n", "4111");
  const std::string beside = ChooseLogDirectory(existing + "/tavrel", nullptr, nullptr);
  umask(previous);

  struct Case {
    std::string path;
    unsigned mode;
  };
  const Case cases[] = {
      {state, 0700},
      {state + "/tavrel", 0700},
      {chosen.Folder(), 0700},
      {chosen.Folder() + TodaysFileName(), 0600},
      {beside, 0700},
      {existing, 0750},  // a folder that was there keeps its rights
  };
  for (const Case& c : cases) EXPECT_EQ(ModeOf(c.path), c.mode) << c.path;
}

TEST_F(LogTest, TheNextEntryFindsTheFileWhereverTheDaysPathNowLeads) {
  const std::string path = testLog_.Folder() + TodaysFileName();
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string log;     // the day's file afterwards
    std::string rotated;  // the file rotated away, when there is one
  };
  const Case cases[] = {
      {"removed", [&] { std::filesystem::remove(path); }, "[T]after\n", ""},
      {"rotated", [&] { std::filesystem::rename(path, path + ".1"); }, "[T]after\n", "[T]before\n"},
      {"replaced",
       [&] {
         std::ofstream(path + ".new") << "fresh\n";
         std::filesystem::rename(path + ".new", path);
       },
       "fresh\n[T]after\n", ""},
  };
  // Entries of one burst share a look at the path: each of these comes later.
  const auto logLater = [&](const char* text) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Log().Print("%s", text);
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    logLater("before\n");
    c.change();
    logLater("after\n");
    EXPECT_EQ(WithoutTimes(FileText(path)), c.log) << c.name;
    if (!c.rotated.empty()) {
      EXPECT_EQ(WithoutTimes(FileText(path + ".1")), c.rotated) << c.name;
    }
  }

  // Another folder takes the next entry, for every copy of the log; the first
  // file is left alone.
  DiagnosticLog copy = Log();
  copy.SetFolder(TempPath("other") + "/");
  EXPECT_EQ(Log().Folder(), TempPath("other") + "/");
  std::filesystem::create_directory(TempPath("other"));
  Log().Print("elsewhere\n");
  EXPECT_EQ(WithoutTimes(FileText(TempPath("other/") + TodaysFileName())), "[T]elsewhere\n");
  EXPECT_EQ(WithoutTimes(FileText(path)), "fresh\n[T]after\n");
}

// Only a plain file at the day's path takes entries: a link there is not
// followed, and a FIFO neither takes them nor holds the program up.
TEST_F(LogTest, WhatIsNoPlainFileAtTheDaysPathTakesNoEntries) {
  const std::string path = testLog_.Folder() + TodaysFileName();
  const std::string elsewhere = TempPath("elsewhere.txt");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link to another file", [&] { std::filesystem::create_symlink(elsewhere, path); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(TempPath("absent.txt"), path); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(elsewhere) << "kept\n";
    std::filesystem::remove(path);
    c.make();
    Log().Print("an entry\n");  // returns: a FIFO with no reader would block it for good
    EXPECT_EQ(FileText(elsewhere), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(TempPath("absent.txt")));
    std::filesystem::remove(path);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the burst's one look at the path
  Log().Print("and the next\n");
  EXPECT_EQ(WithoutTimes(FileText(path)), "[T]and the next\n") << "a plain file takes them again";
}

// Entries gathered (as an exchange gathers its own) reach the file together
// when the outermost gathering ends, or once they have waited long enough.
TEST_F(LogTest, GatheredEntriesReachTheFileTogether) {
  using Clock = std::chrono::steady_clock;
  {
    const LogGather exchange(Log());
    const Clock::time_point start = Clock::now();
    Log().Print("one\n");
    {
      const LogGather inner(Log());
      Log().HexDump(reinterpret_cast<const uint8_t*>("\x02"), 1, 5, "two");
    }
    const std::string early = ReadLog();
    // Only what waited kLogGatherLimitMs may have gone already.
    if (Clock::now() - start < std::chrono::milliseconds(kLogGatherLimitMs)) {
      EXPECT_EQ(early, "") << "written before the gathering ended";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLogGatherLimitMs + 1));
    Log().WriteDue();
    EXPECT_EQ(WithoutTimes(ReadLog()), "[T]one\n[T]two\n     [0000H]02 \n") << "due entries go while it gathers";
    Log().Print("three\n");
  }
  EXPECT_EQ(WithoutTimes(ReadLog()), "[T]one\n[T]two\n     [0000H]02 \n[T]three\n");
}

// A gathering holds back only its own thread's entries in its own log: the
// entries of another log, or of another thread, are in their file at once.
TEST_F(LogTest, AGatheringTakesOnlyItsThreadsEntriesInItsLog) {
  const DiagnosticLog other(tempDir_ + "/");
  const LogGather exchange(Log());
  other.Print("another log\n");
  EXPECT_EQ(WithoutTimes(FileText(TempPath(TodaysFileName()))), "[T]another log\n");
  std::thread([this] { Log().Print("another thread\n"); }).join();
  EXPECT_EQ(WithoutTimes(ReadLog()).substr(0, 18), "[T]another thread\n");
}

TEST_F(LogTest, EntriesFromSeveralThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kEntries = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Half the threads gather their entries in threes, as exchanges do.
    threads.emplace_back([this, t] {
      const std::vector<uint8_t> bytes(40, static_cast<uint8_t>(0xA0 + t));
      for (int i = 0; i < kEntries; ++i) {
        std::optional<LogGather> gathered;
        if (t % 2 == 1 && i % 3 == 0) gathered.emplace(Log());
        Log().HexDump(bytes.data(), bytes.size(), 5, "thread %d", t);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Each thread's entry: its message and three rows of its byte.
  std::string expected[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    const std::string byte = "A" + std::to_string(t) + " ";
    std::string row;
    for (int i = 0; i < 16; ++i) row += byte;
    expected[t] = "[T]thread " + std::to_string(t) + "\n     [0000H]" + row + "\n     [0010H]" + row +
                  "\n     [0020H]" + row.substr(0, 8 * byte.size()) + "\n";
  }
  const std::string log = WithoutTimes(ReadLog());
  int counts[kThreads] = {};
  size_t at = 0;
  while (at < log.size()) {
    bool matched = false;
    for (int t = 0; t < kThreads && !matched; ++t) {
      if (log.compare(at, expected[t].size(), expected[t]) == 0) {
        ++counts[t];
        at += expected[t].size();
        matched = true;
      }
    }
    ASSERT_TRUE(matched) << "a broken entry at " << at << ": " << log.substr(at, 200);
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kEntries) << t;
}

TEST_F(LogTest, TheProgramsLogBeginsWithItsFolder) {
  std::filesystem::create_directory(TempPath("chosen"));
  const DiagnosticLog log = ProgramLogIn(TempPath("chosen/"));
  EXPECT_EQ(log.Folder(), TempPath("chosen/"));
  EXPECT_EQ(WithoutTimes(FileText(TempPath("chosen/") + TodaysFileName())),
            "[T]The path of  app is [" + TempPath("chosen/") + "]\n");
}

}  // namespace

}  // namespace tavrel
