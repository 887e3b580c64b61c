#include "link/port_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include "diag/log.h"
#include "link/port_release.h"

namespace {
constexpr std::string_view kDeviceDir = "/dev/";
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

int OpenPortExclusive(const std::string& path) {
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
  if (leftExclusive != 0) LogPrint("%s was left in exclusive mode by a program that has ended\n", path.c_str());
  return fd;
}

int ClosePortExclusive(int fd) {
  ioctl(fd, TIOCNXCL);
  ForgetHeldPort(fd);
  return close(fd) == 0 ? 0 : -1;
}
