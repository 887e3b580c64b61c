#include "link/port_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "link/port_release.h"

namespace tavrel {

namespace {
constexpr std::string_view kDeviceDir = "/dev/";
// Links followed at most, as the kernel's own limit on a path's links (ELOOP).
constexpr int kMaxLinkHops = 40;

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Where the link at `path` leads, a relative target taken from the link's folder.
std::optional<std::string> LinkTarget(const std::string& path) {
  char text[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), text, sizeof text);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return std::nullopt;
  std::string target(text, static_cast<size_t>(length));
  if (!target.starts_with('/')) target = path.substr(0, path.rfind('/') + 1) + target;
  return target;
}

constexpr std::string_view kHidrawPrefix = "/dev/hidraw";

bool IsHidrawNodePath(std::string_view path) {
  if (!path.starts_with(kHidrawPrefix)) return false;
  const std::string_view number = path.substr(kHidrawPrefix.size());
  constexpr size_t kMaxDigits = 6;
  if (number.empty() || number.size() > kMaxDigits) return false;
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
}  // namespace

std::optional<std::string> ResolvePortPath(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return std::nullopt;
  if (name.starts_with(kDeviceDir)) {
    if (name.size() == kDeviceDir.size()) return std::nullopt;
    return std::string(name);
  }
  // A symbolic link to a device, such as one a simulator keeps: the device it
  // leads to now, which must lie under /dev/ too. The kernel's own links to
  // open descriptors (/proc/self/fd/...) name no port.
  if (name.starts_with('/') && !name.starts_with("/proc/") && !name.starts_with("/sys/")) {
    const std::string link(name);
    struct stat info {};
    if (lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    char resolved[PATH_MAX];
    if (realpath(link.c_str(), resolved) == nullptr) return std::nullopt;
    const std::string_view target(resolved);
    if (!target.starts_with(kDeviceDir) || target.size() == kDeviceDir.size()) return std::nullopt;
    return std::string(target);
  }
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(kDeviceDir) + std::string(name);
}

std::string PortNodePath(const std::string& path) {
  // Link by link, as HidrawNodeOf reads them, rather than by realpath, which
  // also resolves every folder on the way.
  std::string node = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const std::optional<std::string> target = LinkTarget(node);
    if (!target) return node;
    node = std::filesystem::path(*target).lexically_normal().string();
  }
  return path;
}

std::optional<std::string> DanglingLinkTarget(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return std::nullopt;
  if (!name.starts_with('/') && name.find('/') != std::string_view::npos) return std::nullopt;
  std::string path = name.starts_with('/') ? std::string(name) : std::string(kDeviceDir) + std::string(name);
  struct stat info {};
  if (!IsSymbolicLink(path) || stat(path.c_str(), &info) == 0 || errno != ENOENT) return std::nullopt;
  for (int followed = 0; followed < kMaxLinkHops; ++followed) {
    const std::optional<std::string> target = LinkTarget(path);
    if (!target) return std::nullopt;
    if (!IsSymbolicLink(*target)) {
      // The end of the chain: dangling when nothing is there.
      if (lstat(target->c_str(), &info) == 0 || errno != ENOENT) return std::nullopt;
      return target;
    }
    path = *target;
  }
  return std::nullopt;
}

std::optional<std::string> HidrawNodeOf(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string path = name.starts_with('/') ? std::string(name) : std::string(kDeviceDir) + std::string(name);
  // The node is told by its name: the kernel gives every hidraw node one of
  // this form. Links are read one at a time rather than resolved whole, so
  // that a link is recognised by what it names even where the node behind it
  // is of another kind of file system.
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (IsHidrawNodePath(path)) return path;
    const std::optional<std::string> target = LinkTarget(path);
    if (!target) return std::nullopt;
    path = std::filesystem::path(*target).lexically_normal().string();
  }
  return std::nullopt;
}

int OpenPortExclusive(const std::string& path, const DiagnosticLog& log) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  RememberHeldPort(fd);
  // Whoever holds the port holds its lock, which the system drops when the
  // holder's process ends however it ends. With the lock ours, an exclusive
  // mode still set was left by a holder that is gone (killed outright): it is
  // taken over rather than refused.
  struct stat info {};
  int leftExclusive = 0;
  const bool usable = fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && isatty(fd) == 1 &&
                      flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCGEXCL, &leftExclusive) == 0 &&
                      ioctl(fd, TIOCEXCL) == 0;
  if (!usable) {
    ForgetHeldPort(fd);
    close(fd);
    return -1;
  }
  if (leftExclusive != 0) log.Print("%s was left in exclusive mode by a program that has ended\n", path.c_str());
  return fd;
}

int ClosePortExclusive(int fd) {
  ioctl(fd, TIOCNXCL);
  ForgetHeldPort(fd);
  return close(fd) == 0 ? 0 : -1;
}

}  // namespace tavrel
