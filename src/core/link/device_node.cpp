#include "link/device_node.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tavrel {

namespace {

constexpr size_t kNameBufferSize = 4096;

std::string GroupName(gid_t id) {
  std::vector<char> buffer(kNameBufferSize);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

std::string UserName(uid_t id) {
  std::vector<char> buffer(kNameBufferSize);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

// A lock file holds a process id in a few bytes; the kernel's lock table a
// line for each lock.
constexpr size_t kLockFileLimit = 64;
constexpr size_t kKernelLocksLimit = size_t{16} << 20;

// At most `limit` bytes of a plain file. Lock folders may be written by every
// user, so what is found there is opened without following a link and
// without waiting (a FIFO would block the open), and read only if it is a
// plain file: nothing else named like a lock file is a lock.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    content.emplace();
    char buffer[4096];
    while (content->size() < limit) {
      const ssize_t got = read(fd, buffer, std::min(sizeof buffer, limit - content->size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      content->append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return content;
}

std::optional<int> ParsePid(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  int pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end == text.data() || pid <= 0) return std::nullopt;
  return pid;
}

std::optional<int> BinaryPid(const std::string& content) {
  int pid = 0;
  std::memcpy(&pid, content.data(), sizeof pid);
  return pid > 0 ? std::optional(pid) : std::nullopt;
}

// The process id in a lock file: ten characters of text in the usual (HDB)
// form, four bytes of a binary int in the oldest. Four bytes holding a zero
// byte are binary, as no text lock holds one and every process id has a zero
// high byte; read as text, the bytes of 12345 (39 30 00 00) would give 90.
std::optional<int> LockFilePid(const std::string& content) {
  const bool fourBytes = content.size() == sizeof(int);
  if (fourBytes && content.find('\0') != std::string::npos) return BinaryPid(content);
  if (const std::optional<int> pid = ParsePid(content)) return pid;
  return fourBytes ? BinaryPid(content) : std::nullopt;
}

// The lock file's name for a device: "LCK.." and its name under /dev.
std::string LockFileName(const std::string& devicePath) {
  return "LCK.." + devicePath.substr(devicePath.rfind('/') + 1);
}

// The holder of a lock on the node in the kernel's table. Each line reads
// "ID: KIND MODE ACCESS PID MAJOR:MINOR:INODE START END", the device numbers
// in hex; a waiter's line has "->" after its ID and holds nothing.
std::optional<int> KernelLockHolder(const std::string& table, const DeviceNodeFacts& node, int self) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(static_cast<dev_t>(node.Filesystem)),
                minor(static_cast<dev_t>(node.Filesystem)), static_cast<unsigned long long>(node.Inode));
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, where;
    if (!(fields >> id >> kind)) continue;
    if (kind == "->") continue;
    if (!(fields >> mode >> access >> pid >> where)) continue;
    if (where != wanted) continue;
    const std::optional<int> holder = ParsePid(pid);
    if (holder && *holder != self) return holder;
  }
  return std::nullopt;
}

}  // namespace

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

std::optional<DeviceNodeFacts> StatDeviceNode(const std::string& path, int& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error = errno;
    return std::nullopt;
  }
  DeviceNodeFacts node;
  // The node's own name: the path's last part, or for a symbolic link (such
  // as one a simulator keeps) that of the node it leads to.
  std::string real = path;
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      real = resolved;
      std::free(resolved);
    }
  }
  node.Name = real.substr(real.rfind('/') + 1);
  node.Mode = info.st_mode;
  node.Uid = info.st_uid;
  node.Gid = info.st_gid;
  node.OwnerName = UserName(info.st_uid);
  node.GroupName = GroupName(info.st_gid);
  node.Filesystem = info.st_dev;
  node.Inode = info.st_ino;
  error = 0;
  return node;
}

UserFacts CurrentUser() {
  UserFacts user;
  user.Uid = geteuid();
  user.Groups.push_back(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got > 0) user.Groups.insert(user.Groups.end(), groups.begin(), groups.begin() + got);
  }
  return user;
}

int SystemAccess(const std::string& path) { return access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno; }

bool ProcessRuns(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

int ThisProcess() { return getpid(); }

PortHolders::PortHolders(const PortSystem& system)
    : system_(system),
      kernelLocks_(system.KernelLocks.empty() ? std::string() : ReadSmallFile(system.KernelLocks, kKernelLocksLimit).value_or("")) {}

std::optional<int> LockFileHolder(const PortSystem& system, const std::string& devicePath) {
  for (const std::string& folder : system.LockFolders) {
    const std::optional<std::string> content = ReadSmallFile(folder + "/" + LockFileName(devicePath), kLockFileLimit);
    if (!content) continue;
    // A lock left by a program that has ended holds nothing.
    const std::optional<int> pid = LockFilePid(*content);
    if (pid && *pid != system.Self && system.Runs(*pid)) return pid;
  }
  return std::nullopt;
}

std::optional<int> PortHolders::Of(const std::string& devicePath, const DeviceNodeFacts& node) const {
  if (const std::optional<int> pid = LockFileHolder(system_, devicePath)) return pid;
  return KernelLockHolder(kernelLocks_, node, system_.Self);
}

}  // namespace tavrel
