// Who holds a serial port, told from what any user may leave in a lock folder
// and from the kernel's lock table, on arbitrary contents. Input: one byte
// giving the lock file's length (255: no lock file), the lock file, then the
// kernel's lock table. Every process but this one runs.
//
// Checks that a lock file of four bytes holding a zero byte is read as the
// binary process id it is, that any other lock file gives the decimal number
// after its leading blanks (four bytes that give none: a binary id again),
// and that a holder found only in the table has a line on the port's node.
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "link/device_node.h"

using namespace tavrel;

namespace {

constexpr uint8_t kNoLockFile = 255;

struct Folder {
  std::string path;
  PortSystem system;
  DeviceNodeFacts node;
};

// Outlives the folder's other statics, for the removal at exit.
char folderPath[] = "/tmp/tavrel-fuzz-locks-XXXXXX";

Folder& Made() {
  static Folder folder = [] {
    Folder made;
    if (mkdtemp(folderPath) == nullptr) std::abort();
    made.path = folderPath;
    made.system.LockFolders = {made.path};
    made.system.KernelLocks = made.path + "/locks";
    made.system.Runs = [](int pid) { return pid > 0; };
    made.system.Self = getpid();
    made.node.Name = "ttyUSB0";
    made.node.Filesystem = 5;  // "00:05"
    made.node.Inode = 1000;
    std::atexit([] { std::filesystem::remove_all(folderPath); });
    return made;
  }();
  return folder;
}

void Write(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) std::abort();
}

std::optional<int> BinaryPid(std::string_view content) {
  int pid = 0;
  std::memcpy(&pid, content.data(), sizeof pid);
  return pid > 0 ? std::optional(pid) : std::nullopt;
}

// The process id a lock file names, read another way than the code does.
std::optional<int> ExpectedLockPid(std::string_view content) {
  const bool fourBytes = content.size() == sizeof(int);
  if (fourBytes && content.find('\0') != std::string_view::npos) return BinaryPid(content);
  size_t at = 0;
  while (at < content.size() && (content[at] == ' ' || content[at] == '\t')) ++at;
  long long pid = 0;
  size_t digits = 0;
  for (; at < content.size() && content[at] >= '0' && content[at] <= '9'; ++at, ++digits) {
    pid = pid * 10 + (content[at] - '0');
    if (pid > INT_MAX) break;
  }
  if (digits > 0 && pid > 0 && pid <= INT_MAX) return static_cast<int>(pid);
  return fourBytes ? BinaryPid(content) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Folder& folder = Made();
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool hasLockFile = data[0] != kNoLockFile;
  const std::string_view lockFile = rest.substr(0, hasLockFile ? data[0] : 0);
  const std::string_view table = rest.substr(lockFile.size());

  const std::string lockPath = folder.path + "/LCK..ttyUSB0";
  if (hasLockFile) {
    Write(lockPath, lockFile);
  } else {
    std::filesystem::remove(lockPath);
  }
  Write(folder.system.KernelLocks, table);

  // Only the first 64 bytes of a lock file are read: a process id fits.
  const std::optional<int> fromFile =
      hasLockFile ? ExpectedLockPid(lockFile.substr(0, 64)) : std::nullopt;
  const std::optional<int> lockHolder = LockFileHolder(folder.system, "/dev/ttyUSB0");
  const std::optional<int> expected = fromFile == folder.system.Self ? std::nullopt : fromFile;
  if (lockHolder != expected) __builtin_trap();

  const std::optional<int> holder = PortHolders(folder.system).Of("/dev/ttyUSB0", folder.node);
  if (lockHolder && holder != lockHolder) __builtin_trap();
  if (!lockHolder && holder) {
    if (*holder <= 0 || *holder == folder.system.Self) __builtin_trap();
    if (table.find("00:05:1000") == std::string_view::npos) __builtin_trap();
  }
  return 0;
}
