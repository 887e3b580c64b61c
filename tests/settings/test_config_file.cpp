#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "diag/log.h"
#include "settings/config_file.h"
#include "settings/file_replace.h"
#include "tests/settings/settings_bytes.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

Bytes Ascending(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// The dump of the bytes 0, 1, ... 123, indented by five.
const std::string kAscendingDump =
    "\n     [0000H]00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
    "\n     [0010H]10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
    "\n     [0020H]20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F "
    "\n     [0030H]30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F "
    "\n     [0040H]40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F "
    "\n     [0050H]50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F "
    "\n     [0060H]60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F "
    "\n     [0070H]70 71 72 73 74 75 76 77 78 79 7A 7B \n";

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Simulated disks behind the write seam.
size_t diskRoom = 0;  // bytes the disk still takes
ssize_t DiskFillsUp(int fd, const void* bytes, size_t count) {
  if (diskRoom == 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t taken = std::min(count, diskRoom);
  diskRoom -= taken;
  return ::write(fd, bytes, taken);
}
ssize_t OneByteAtATime(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, std::min<size_t>(count, 1)); }
bool interrupted = false;
ssize_t InterruptedOnce(int fd, const void* bytes, size_t count) {
  if (!interrupted) {
    interrupted = true;
    errno = EINTR;
    return -1;
  }
  return ::write(fd, bytes, count);
}

class ConfigFileTest : public CoreFixture {
 protected:
  // Log entries written since the last call, each without its time stamp.
  std::vector<std::string> NewLogEntries() {
    const std::string log = ReadLog();
    const std::string fresh = log.substr(std::min(logSeen_, log.size()));
    logSeen_ = log.size();
    std::vector<std::string> entries;
    // An entry starts with its "[HH:MM:SS:mmm]" at the start of a line; dump
    // rows start with spaces.
    for (size_t start = 0; start < fresh.size();) {
      const size_t next = fresh.find("\n[", start);
      const size_t end = next == std::string::npos ? fresh.size() : next + 1;
      const std::string entry = fresh.substr(start, end - start);
      entries.push_back(entry.substr(std::min(entry.find(']') + 1, entry.size())));
      start = end;
    }
    return entries;
  }

  // Every name in this test's folder but the day's log.
  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(tempDir_)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("DebugLog[")) names.insert(name);
    }
    return names;
  }

  size_t logSeen_ = 0;
};

using Entries = std::vector<std::string>;

TEST_F(ConfigFileTest, LoadTakesTheFirst124BytesOrGivesTheDefault) {
  struct Case {
    const char* name;
    Bytes content;
    int count;
    bool defaults;
  };
  const Case cases[] = {
      {"exactly 124", Pattern(124), 124, false},
      {"all 0xFF of full length", Bytes(124, 0xFF), 124, false},
      {"123 bytes", Pattern(123), 123, true},
      {"200 bytes", Pattern(200), 124, false},
      {"empty", {}, 0, true},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath(std::string(c.name) + ".cfg");
    WriteFile(path, c.content);
    WorkParam record = RecordOf(Bytes(124, 0x5A));
    EXPECT_EQ(LoadWorkParamFile(path, record, Log()), c.count) << c.name;
    const Bytes expected =
        c.defaults ? RecordBytes(DefaultWorkParam()) : Bytes(c.content.begin(), c.content.begin() + 124);
    EXPECT_EQ(RecordBytes(record), expected) << c.name;
    const Entries entries = NewLogEntries();
    ASSERT_EQ(entries.size(), 1u) << c.name;
    EXPECT_TRUE(entries[0].starts_with("Get WorkParam " + std::to_string(c.count) + " Byte\n")) << entries[0];
  }
}

TEST_F(ConfigFileTest, LoadThatCannotReadGivesTheDefaultAndLogsZero) {
  fs::create_directory(TempPath("folder.cfg"));
  const std::string paths[] = {TempPath("folder.cfg"), TempPath("missing.cfg"), TempPath("no/such/file.cfg"), ""};
  for (const std::string& path : paths) {
    WorkParam record = RecordOf(Pattern(124));
    EXPECT_EQ(LoadWorkParamFile(path, record, Log()), 0) << path;
    EXPECT_EQ(RecordBytes(record), RecordBytes(DefaultWorkParam())) << path;
    EXPECT_EQ(NewLogEntries(), Entries{"Get WorkParam 0 Byte\n"}) << path;
  }
}

TEST_F(ConfigFileTest, LoadLogsTheBytesRead) {
  struct Case {
    Bytes content;
    std::string entry;
  };
  const Case cases[] = {
      {Ascending(124), "Get WorkParam 124 Byte" + kAscendingDump},
      {Ascending(300), "Get WorkParam 124 Byte" + kAscendingDump},
      {Ascending(17), "Get WorkParam 17 Byte\n     [0000H]00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
                      "\n     [0010H]10 \n"},
  };
  for (const Case& c : cases) {
    WriteFile(TempPath("dump.cfg"), c.content);
    WorkParam record;
    EXPECT_EQ(static_cast<size_t>(LoadWorkParamFile(TempPath("dump.cfg"), record, Log())),
              std::min<size_t>(c.content.size(), kWorkParamSize));
    EXPECT_EQ(NewLogEntries(), Entries{c.entry});
  }
}

// A record taken whole keeps length bytes larger than their areas; its texts
// are still read only from inside their areas.
TEST_F(ConfigFileTest, OverlongLengthsAreKeptAndTheirTextsClamped) {
  WorkParam stored = DefaultWorkParam();
  stored.PrefixLength = 0xFF;
  stored.SuffixLength = 32;
  stored.ErrorCharLength = 11;
  std::memset(stored.Prefix, 'p', kPrefixArea);
  std::memset(stored.Suffix, 's', kSuffixArea);
  std::memset(stored.ErrorChars, 'e', kErrorCharArea);
  WriteFile(TempPath("long.cfg"), RecordBytes(stored));

  WorkParam record;
  ASSERT_EQ(LoadWorkParamFile(TempPath("long.cfg"), record, Log()), 124);
  EXPECT_EQ(RecordBytes(record), RecordBytes(stored));
  EXPECT_EQ(RecordText(record.Prefix, kPrefixArea, record.PrefixLength), std::string(31, 'p'));
  EXPECT_EQ(RecordText(record.Suffix, kSuffixArea, record.SuffixLength), std::string(31, 's'));
  EXPECT_EQ(RecordText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength), std::string(10, 'e'));
}

TEST_F(ConfigFileTest, SaveThenLoadGivesTheSameBytes) {
  const std::string path = TempPath("saved.cfg");
  WriteFile(path, Pattern(200));  // an older, longer file is replaced whole
  const WorkParam record = RecordOf(Ascending(124));

  EXPECT_EQ(SaveWorkParamFile(path, record, Log()), SaveResult::Saved);
  EXPECT_EQ(FileBytes(path), Ascending(124));
  EXPECT_EQ(FolderNames(), std::set<std::string>{"saved.cfg"}) << "no temporary file left";
  EXPECT_EQ(NewLogEntries(), Entries{"Set WorkParam 124 Byte" + kAscendingDump});

  WorkParam loaded = DefaultWorkParam();
  EXPECT_EQ(LoadWorkParamFile(path, loaded, Log()), 124);
  EXPECT_EQ(RecordBytes(loaded), Ascending(124));
}

TEST_F(ConfigFileTest, SaveThatCannotCreateItsFileReturnsMinus10) {
  fs::create_directory(TempPath("folder.cfg"));
  WriteFile(TempPath("folder.cfg/inside"), Pattern(5));
  const std::string paths[] = {TempPath("no/such/folder.cfg"), TempPath("folder.cfg"), TempPath("folder.cfg/"), ""};
  for (const std::string& path : paths) {
    EXPECT_EQ(SaveWorkParamFile(path, DefaultWorkParam(), Log()), SaveResult::OpenFailed) << path;
    EXPECT_EQ(ReadLog(), "") << path;
    EXPECT_EQ(FolderNames(), std::set<std::string>{"folder.cfg"}) << path;
    EXPECT_EQ(std::distance(fs::directory_iterator(TempPath("folder.cfg")), fs::directory_iterator()), 1) << path;
  }
}

TEST_F(ConfigFileTest, SaveThatWritesTooFewBytesKeepsTheOldFile) {
  struct Case {
    const char* name;
    FileWriteFunction write;
    size_t room;
    int result;
    std::string entry;
  };
  const Case cases[] = {
      {"disk full after 17 bytes", DiskFillsUp, 17, 0,
       "Set WorkParam 17 Byte\n     [0000H]00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n     [0010H]10 \n"},
      {"disk full", DiskFillsUp, 0, 0, "Set WorkParam 0 Byte\n"},
      {"one byte per write", OneByteAtATime, 0, 124, "Set WorkParam 124 Byte" + kAscendingDump},
      {"interrupted once", InterruptedOnce, 0, 124, "Set WorkParam 124 Byte" + kAscendingDump},
  };
  for (const Case& c : cases) {
    for (const bool oldFileThere : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (oldFileThere ? ", old file" : ", no old file"));
      const std::string path = TempPath("target.cfg");
      fs::remove(path);
      if (oldFileThere) WriteFile(path, Pattern(124));
      diskRoom = c.room;
      interrupted = false;
      EXPECT_EQ(static_cast<int>(SaveWorkParamFile(path, RecordOf(Ascending(124)), Log(), c.write)), c.result);
      EXPECT_EQ(NewLogEntries(), Entries{c.entry});
      if (c.result == 124) {
        EXPECT_EQ(FileBytes(path), Ascending(124));
      } else if (oldFileThere) {
        EXPECT_EQ(FileBytes(path), Pattern(124)) << "old file kept";
      } else {
        EXPECT_FALSE(fs::exists(path)) << "no partial file";
      }
      const std::set<std::string> expected = c.result == 124 || oldFileThere ? std::set<std::string>{"target.cfg"}
                                                                            : std::set<std::string>{};
      EXPECT_EQ(FolderNames(), expected) << "no temporary file left";
    }
  }
}

// A save through a link replaces the file the link names, in that file's own
// folder, and leaves the link a link; a file replaced keeps its mode.
TEST_F(ConfigFileTest, SaveThroughALinkReplacesTheFileItNames) {
  struct Link {
    std::string name;
    std::string target;  // as written in the link; one starting with '/' lies in the case's folder
  };
  struct Case {
    const char* name;
    std::vector<Link> links;  // made in this order
    std::string path;         // given to the save
    std::string file;         // the file that takes the bytes; empty when the save fails
    mode_t oldMode;           // that file's mode before the save; 0 when there is none
  };
  const Case cases[] = {
      {"plain file", {}, "real/DeviceCfg.cfg", "real/DeviceCfg.cfg", 0604},
      {"link to a file in another folder", {{"links/link.cfg", "../real/DeviceCfg.cfg"}}, "links/link.cfg",
       "real/DeviceCfg.cfg", 0660},
      {"link to a file not there yet", {{"links/new.cfg", "/real/DeviceCfg.cfg"}}, "links/new.cfg",
       "real/DeviceCfg.cfg", 0},
      {"chain of links, each relative to its own folder",
       {{"chain/second.cfg", "../real/DeviceCfg.cfg"}, {"links/first.cfg", "../chain/second.cfg"}},
       "links/first.cfg", "real/DeviceCfg.cfg", 0604},
      {"link into a folder that does not exist", {{"links/lost.cfg", "../gone/DeviceCfg.cfg"}}, "links/lost.cfg", "",
       0},
      {"links in a circle", {{"links/a.cfg", "b.cfg"}, {"links/b.cfg", "a.cfg"}}, "links/a.cfg", "", 0},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string base = TempPath("case" + std::to_string(i));
    for (const char* folder : {"/links", "/chain", "/real"}) fs::create_directories(base + folder);
    for (const Link& link : c.links) {
      fs::create_symlink(link.target.starts_with('/') ? base + link.target : link.target, base + "/" + link.name);
    }
    if (c.oldMode != 0) {
      WriteFile(base + "/" + c.file, Pattern(124));
      fs::permissions(base + "/" + c.file, static_cast<fs::perms>(c.oldMode));
    }

    const SaveResult result = SaveWorkParamFile(base + "/" + c.path, RecordOf(Ascending(124)), Log());
    EXPECT_EQ(result, c.file.empty() ? SaveResult::OpenFailed : SaveResult::Saved);
    for (const Link& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(base + "/" + link.name)) << link.name << " is still a link";
    }
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (!entry.is_symlink() && entry.is_regular_file()) files.insert(entry.path().lexically_relative(base));
    }
    if (c.file.empty()) {
      EXPECT_EQ(files, std::set<std::string>{}) << "nothing made";
      continue;
    }
    EXPECT_EQ(files, std::set<std::string>{c.file}) << "the one file, no temporary file";
    EXPECT_EQ(FileBytes(base + "/" + c.file), Ascending(124));
    struct stat saved {};
    ASSERT_EQ(::stat((base + "/" + c.file).c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, c.oldMode != 0 ? c.oldMode : 0666 & ~mask);
  }
}

// A file that may be written, in a folder that takes no new file (a shared
// folder the operator may not change): the save writes the file itself, as
// no file could be put in its place.
TEST_F(ConfigFileTest, SaveIntoAFolderThatTakesNoNewFileWritesTheFileInPlace) {
  const std::string folder = TempPath("locked");
  const std::string path = folder + "/DeviceCfg.cfg";
  fs::create_directory(folder);
  WriteFile(path, Pattern(124));
  fs::permissions(path, static_cast<fs::perms>(0666));
  fs::permissions(folder, static_cast<fs::perms>(0555));
  fs::permissions(tempDir_, static_cast<fs::perms>(0755));
  const Bytes record = Ascending(124);
  // Root may write into any folder: the save is made by a user who may not.
  const auto save = [&] {
    const FileReplacement saved = ReplaceFile(path, record);
    return saved.outcome == FileReplacement::Outcome::Stored && saved.written == 124 ? 0 : 1;
  };
  // The folder may be removed again whatever the save gives.
  struct Unlock {
    std::string folder;
    ~Unlock() { fs::permissions(folder, static_cast<fs::perms>(0755)); }
  } unlock{folder};
  int status = 0;
  if (::geteuid() != 0) {
    status = save();
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::access(path.c_str(), W_OK) != 0) ::_exit(77);
      ::_exit(save());
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    status = WEXITSTATUS(status);
    if (status == 77) GTEST_SKIP() << "no user here who may write the file but not its folder";
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FileBytes(path), record);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing else made";
}

TEST_F(ConfigFileTest, StartupFileLivesInTheLogFolder) {
  EXPECT_EQ(StartupConfigPath(Log()), testLog_.Folder() + "DeviceCfg.cfg");
  EXPECT_EQ(StartupConfigPath(DiagnosticLog(TempPath("elsewhere/"))), TempPath("elsewhere/DeviceCfg.cfg"));
}

}  // namespace

}  // namespace tavrel
